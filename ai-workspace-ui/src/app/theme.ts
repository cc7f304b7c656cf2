// Themes the page offers. The program stores the chosen name as it is; a
// name the page does not know shows the light theme.
export const THEMES: { value: string; label: string }[] = [
  { value: 'classic', label: '清新浅色' },
  { value: 'dark', label: '深色' },
  { value: 'system', label: '跟随系统' },
];

export function resolveTheme(theme: string, prefersDark: boolean): 'light' | 'dark' {
  if (theme === 'dark') return 'dark';
  if (theme === 'system') return prefersDark ? 'dark' : 'light';
  return 'light';
}

/**
 * Shows `theme`; "system" keeps following the system's light or dark choice
 * as it changes. The returned function stops following.
 */
export function applyTheme(theme: string): () => void {
  const query = window.matchMedia?.('(prefers-color-scheme: dark)');
  const show = () => {
    document.documentElement.dataset.theme = resolveTheme(theme, query?.matches ?? false);
  };
  show();
  if (theme !== 'system' || !query) return () => {};
  query.addEventListener('change', show);
  return () => query.removeEventListener('change', show);
}
