// Checked by `npm run typecheck` only, never run: each line below must fail to
// compile, so the catalogue keeps refusing wrong names and arguments.
import { call, callEnvelope } from './bridge';

export function refusedByTheCompiler() {
  // @ts-expect-error a call the program does not offer
  void call('delete_everything');
  // @ts-expect-error the todo id is text
  void call('delete_todo', 42);
  // @ts-expect-error the payload travels as one object, not inside an array
  void call('update_account', [{ name: '小林' }]);
  // @ts-expect-error the poll needs the job id
  void call('poll_copilot_stream');
  // @ts-expect-error a raising call has no envelope to open
  void callEnvelope('get_state');
}
