// Debian's Chromium driven by playwright-core, each run with a new empty
// profile and without any background traffic.
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export const ARTIFACTS = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'test-artifacts');
/** Pictures of screens kept for people to look at after a run. */
export const SCREENSHOTS = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'test-results', 'screenshots');

export interface Browser {
  context: BrowserContext;
  page: Page;
  close(): Promise<void>;
}

export async function openBrowser(viewport = { width: 1280, height: 800 }): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'quillmoor-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport,
    locale: 'zh-CN',
    timezoneId: process.env.TZ || undefined,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--lang=zh-CN',
    ],
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Creates the local account on the sign-in page the program shows on a first start.
export async function createAccount(page: Page, name = '小林', email = 'lin@example.com'): Promise<void> {
  await page.getByLabel('显示名称').fill(name);
  await page.getByLabel('邮箱').fill(email);
  await page.getByLabel('密码').fill('correct horse 8');
  await page.getByRole('button', { name: '创建账号并进入' }).click();
}

/** Keeps a picture of the page (a test artefact by default), named by screen and size. */
/** Opens the program's page, keeps its errors in `errors`, and signs in with a new account. */
export async function openSignedIn(page: Page, url: string, errors: string[]): Promise<void> {
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  await createAccount(page);
  await page.locator('#new-task-input').waitFor();
}

export async function keepScreenshot(page: Page, name: string, dir = ARTIFACTS): Promise<string> {
  mkdirSync(dir, { recursive: true });
  const size = page.viewportSize();
  const path = join(dir, `${name}-${size?.width}x${size?.height}.png`);
  await page.screenshot({ path });
  return path;
}

/** Calls the program through the page's own bridge, as the page does. */
export function callProgram<T>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    ([n, a]) =>
      (window as unknown as { quillmoor: { api: Record<string, (...x: unknown[]) => Promise<unknown>> } }).quillmoor.api[n as string](
        ...(a as unknown[]),
      ),
    [name, args] as const,
  ) as Promise<T>;
}
