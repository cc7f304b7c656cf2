// How tightly the task list is drawn. A setting of this page only, kept in
// its own storage: 紧凑 fits a one-line task in 44 px, 舒适 gives it more air.
export type Density = 'compact' | 'comfortable';

export const DENSITIES: { value: Density; label: string }[] = [
  { value: 'comfortable', label: '舒适' },
  { value: 'compact', label: '紧凑' },
];

const KEY = 'quillmoor.density';

export function loadDensity(): Density {
  try {
    return localStorage.getItem(KEY) === 'comfortable' ? 'comfortable' : 'compact';
  } catch {
    return 'compact';
  }
}

export function applyDensity(density: Density) {
  document.documentElement.dataset.density = density;
}

export function saveDensity(density: Density) {
  applyDensity(density);
  try {
    localStorage.setItem(KEY, density);
  } catch {
    // storage may be unavailable; the choice then lasts for the session only
  }
}
