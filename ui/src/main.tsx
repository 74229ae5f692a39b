import 'bootstrap/dist/css/bootstrap.min.css';
import './styles/theme.css';
import './styles/app.css';
import * as bootstrap from 'bootstrap';
import { startRenderer } from './shell/bootstrap';
import { installExternalLinkGuard } from './shell/externalLinkGuard';
import { installInputGuards } from './shell/inputGuards';

declare global {
  interface Window {
    bootstrap?: typeof bootstrap;
  }
}

window.bootstrap = bootstrap;
installExternalLinkGuard();
installInputGuards();

startRenderer().catch((error: unknown) => {
  console.error('[Kestrova] Failed to start renderer:', error);
});
