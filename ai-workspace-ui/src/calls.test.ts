// The catalogue against the program's own call table, both ways: every call the
// program registers is known to the page with the same style, and the page names
// no call the program lacks.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { CALL_STYLES } from './calls';

const BRIDGE_SOURCES = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'bridge');

function registeredCalls(): Map<string, string> {
  const calls = new Map<string, string>();
  for (const file of readdirSync(BRIDGE_SOURCES).filter((f) => /^calls_.*\.cpp$/.test(f))) {
    const text = readFileSync(join(BRIDGE_SOURCES, file), 'utf8');
    for (const match of text.matchAll(/calls\.add\("(\w+)",[^;]*Style::(\w+)\)/g)) calls.set(match[1], match[2]);
  }
  return calls;
}

describe('call catalogue', () => {
  it('knows every call the program registers, with its style', () => {
    const registered = registeredCalls();
    expect(registered.size).toBeGreaterThan(50);
    const mismatched = [...registered].filter(([name, style]) => (CALL_STYLES as Record<string, string>)[name] !== style);
    expect(mismatched).toEqual([]);
  });

  it('names no call the program does not register', () => {
    const registered = registeredCalls();
    const unknown = Object.keys(CALL_STYLES).filter((name) => !registered.has(name));
    expect(unknown).toEqual([]);
  });
});
