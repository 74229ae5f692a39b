import { useParams } from 'react-router-dom';
import { PlaceholderPage } from '../../components/PlaceholderPage';
import type { AppUser } from '../account/user';

export function ServerPage(_props: { user: AppUser | null }) {
  const { serverId } = useParams();
  return <PlaceholderPage title={`Server ${serverId ?? ''}`} testId="server-page" />;
}
