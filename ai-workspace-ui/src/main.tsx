import { render } from 'preact';
import { applyDensity, loadDensity } from './app/density';
import { Root } from './app/Root';
import './styles.css';
import './focusAndReminders.css';

async function boot() {
  // A stand-in program for working on the page in a plain browser (`npm run
  // dev`, then open the page with ?fake). Never part of the built page.
  if (import.meta.env.DEV && new URLSearchParams(location.search).has('fake')) {
    const { installFakeBridge } = await import('./dev/fakeBridge');
    installFakeBridge();
  }
  applyDensity(loadDensity());
  render(<Root />, document.getElementById('app')!);
}

void boot();
