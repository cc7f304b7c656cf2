// The small copy of a picture that is stored with a conversation, so that a
// restored conversation still shows what was sent: at most 320 px on its
// long side and 200 KB, drawn in a canvas. The program drops larger ones.

export const PREVIEW_SIDE_PX = 320;
/** The longest data URL kept, in characters. */
export const PREVIEW_MAX_CHARS = 200 * 1024;

/** The size of the preview: the picture scaled down (never up) to fit the side. */
export function previewSize(width: number, height: number, side = PREVIEW_SIDE_PX): { width: number; height: number } {
  const scale = Math.min(1, side / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function loadImage(url: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(null);
    image.src = url;
  });
}

/**
 * A preview of the picture, or undefined where none can be made small enough
 * (or the page cannot draw). Pictures with transparency stay PNG when they fit;
 * the others become JPEG on white.
 */
export async function picturePreview(dataUrl: string, type: string): Promise<string | undefined> {
  const canvas = document.createElement('canvas');
  const context = typeof canvas.getContext === 'function' ? canvas.getContext('2d') : null;
  if (!context) return undefined;
  const image = await loadImage(dataUrl);
  if (!image || !image.naturalWidth) return undefined;
  const size = previewSize(image.naturalWidth, image.naturalHeight);
  if (size.width === image.naturalWidth && size.height === image.naturalHeight && dataUrl.length <= PREVIEW_MAX_CHARS) return dataUrl;
  canvas.width = size.width;
  canvas.height = size.height;
  const attempts: [string, number?][] = type === 'image/jpeg' ? [] : [['image/png']];
  attempts.push(['image/jpeg', 0.82], ['image/jpeg', 0.6]);
  for (const [format, quality] of attempts) {
    context.clearRect(0, 0, size.width, size.height);
    if (format === 'image/jpeg') {
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, size.width, size.height);
    }
    context.drawImage(image, 0, 0, size.width, size.height);
    const url = canvas.toDataURL(format, quality);
    if (url.startsWith(`data:${format}`) && url.length <= PREVIEW_MAX_CHARS) return url;
  }
  return undefined;
}
