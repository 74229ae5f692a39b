import { Modal } from '../../../components/Modal';
import type { Tr } from '../text';

// The confirmation before the selected addons of My Addons are deleted, on both addon pages.
export default function BulkDeleteConfirm({ count, onCancel, onConfirm, tr }: { count: number; onCancel: () => void; onConfirm: () => void; tr: Tr }) {
  return (
    <Modal
      show
      title={tr('addons.bulkConfirmDeletion', 'Delete selected addons')}
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={onCancel}>
            {tr('common.cancel', 'Cancel')}
          </button>
          <button type="button" className="btn btn-danger" onClick={onConfirm}>
            {tr('common.delete', 'Delete')}
          </button>
        </>
      }
    >
      <p>{tr('addons.bulkConfirmDeletionMessage', 'Are you sure you want to delete {{count}} selected addon(s)?', { count })}</p>
    </Modal>
  );
}
