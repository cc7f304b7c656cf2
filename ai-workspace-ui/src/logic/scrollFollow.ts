// Following an answer while it is written: the list keeps to the bottom only
// while the reader is there. Reading further up stops the following; going
// back down (by hand or with "回到底部") starts it again.

/** How far from the very bottom still counts as being there, in pixels. */
export const BOTTOM_SLACK_PX = 4;

export interface ScrollBox {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/** Whether the reader is at the bottom of the list, within the slack. */
export function atBottom(box: ScrollBox, slack = BOTTOM_SLACK_PX): boolean {
  return box.scrollHeight - box.clientHeight - box.scrollTop <= slack;
}
