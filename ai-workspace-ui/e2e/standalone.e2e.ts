// The built page opened straight from its folder, as the desktop window does,
// but without the program: it must load and say what is missing.
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, type Browser } from './browser';

const INDEX = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'dist', 'client', 'index.html');

describe('the built page without the program', () => {
  let browser: Browser;
  const problems: string[] = [];

  beforeAll(async () => {
    expect(existsSync(INDEX), 'run npm run build first').toBe(true);
    browser = await openBrowser({ width: 760, height: 560 });
    browser.page.on('pageerror', (error) => problems.push(error.message));
  });

  afterAll(async () => {
    await browser?.close();
  });

  it('loads from a file URL and explains that the program is missing', async () => {
    const { page } = browser;
    await page.goto(pathToFileURL(INDEX).href);
    const message = page.getByTestId('no-bridge');
    await message.waitFor({ timeout: 15_000 });
    expect(await message.textContent()).toContain('未连接到Quillmoor记事本程序');
    expect(problems).toEqual([]);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(244, 247, 245)');
  });

});
