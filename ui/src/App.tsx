import { useEffect, useState } from 'react';
import { shellChannel } from './bridge/channel';
import { APP_VERSION, PRODUCT_NAME } from './generated/buildSettings';

export function App() {
  const [version, setVersion] = useState(APP_VERSION);
  useEffect(() => {
    shellChannel()
      ?.invoke('get_app_info')
      .then((info) => {
        const v = (info as { version?: unknown } | null)?.version;
        if (typeof v === 'string') setVersion(v);
      })
      .catch(() => undefined);
  }, []);
  return (
    <div>
      <span className="product-name">{PRODUCT_NAME}</span> <span id="app-version">{version}</span>
    </div>
  );
}
