// Copying text to the clipboard, with the old selection-and-copy road for
// pages where the asynchronous clipboard is missing or refused.

export interface ClipboardEnv {
  clipboard?: { writeText(text: string): Promise<void> } | undefined;
  document: Document;
  /** How long to wait for the clipboard before taking the other road. */
  waitMs?: number;
}

// Some web views leave a clipboard request unanswered (an unfocused page, a
// permission nobody is asked for); such a request counts as refused.
function withinTime<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('clipboard timed out')), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (reason) => {
        clearTimeout(timer);
        reject(reason);
      },
    );
  });
}

export async function copyText(
  text: string,
  env: ClipboardEnv = { clipboard: globalThis.navigator?.clipboard, document },
): Promise<void> {
  if (env.clipboard?.writeText) {
    try {
      await withinTime(env.clipboard.writeText(text), env.waitMs ?? 1500);
      return;
    } catch {
      // fall through to the selection road
    }
  }
  const doc = env.document;
  const area = doc.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  doc.body.appendChild(area);
  try {
    area.select();
    const done = typeof doc.execCommand === 'function' && doc.execCommand('copy');
    if (!done) throw new Error('无法访问剪贴板，请手动选中文本复制');
  } finally {
    area.remove();
  }
}
