// Whether the program behind the page has gone: in the browser host the tab
// outlives the program, and must say so rather than look alive.
import { createStore } from '../logic/store';
import { useStore } from './useStore';

/** Sent by the browser host's bridge script when a call cannot reach the program. */
export const HOST_GONE_EVENT = 'quillmoor-host-gone';

const gone = createStore(false);

export const markHostGone = () => gone.set(true);
export const useHostGone = (): boolean => useStore(gone);

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  window.addEventListener(HOST_GONE_EVENT, markHostGone);
}
