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

export function applyTheme(theme: string) {
  const prefersDark = window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false;
  document.documentElement.dataset.theme = resolveTheme(theme, prefersDark);
}
