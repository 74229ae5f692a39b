import 'bootstrap/dist/css/bootstrap.min.css';
import './styles/theme.css';
import './styles/app.css';
import { startRenderer } from './shell/bootstrap';
import { installExternalLinkGuard } from './shell/externalLinkGuard';
import { installInputGuards } from './shell/inputGuards';
import { installTooltips } from './shell/tooltips';

// Bootstrap's script is not loaded here: a component that needs one of its plugins imports that
// plugin itself (e.g. 'bootstrap/js/dist/collapse'), so the start-up script carries none of it.
installExternalLinkGuard();
installInputGuards();
installTooltips();

startRenderer().catch((error: unknown) => {
  console.error('[Kestrova] Failed to start renderer:', error);
});
