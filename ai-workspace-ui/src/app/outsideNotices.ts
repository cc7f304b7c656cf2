// What the page says of another writer's change: an agent's change with 撤销 (undone
// as the agent would undo it), a conflict or a sync tool's copy with the way to the
// folder that keeps the other version.
import { call, errorMessage } from '../bridge';
import { notify } from '../logic/notices';
import type { StateVersion } from '../types';

export function tellOutsideChange(notice: StateVersion['notices'][number], afterUndo: () => void) {
  const token = notice.undo_token;
  if (!token) {
    notify('info', notice.files.length ? `${notice.text}（${notice.files.join('、')}）` : notice.text, {
      ms: 15000,
      action: { label: '打开数据文件夹', run: () => void call('open_data_folder').catch(() => {}) },
    });
    return;
  }
  const undo = () =>
    call('mcp_call_tool', 'undo', { token }).then(
      (answer) => {
        const failed = (answer.result as { isError?: boolean } | undefined)?.isError;
        if (answer.invalid || failed) notify('error', '该操作已无法撤销');
        else afterUndo();
      },
      (reason) => notify('error', errorMessage(reason)),
    );
  notify('info', notice.text, { ms: 10000, action: { label: '撤销', run: () => void undo() } });
}
