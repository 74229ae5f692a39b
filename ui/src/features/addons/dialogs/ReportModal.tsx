import { useState } from 'react';
import { Modal } from '../../../components/Modal';
import type { Tr } from '../text';

export default function ReportModal(p: { show: boolean; onClose: () => void; onSubmit: (text: string) => Promise<void>; addonName: string; tr: Tr }) {
  const [text, setText] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    if (!text.trim()) return setError(p.tr('modals.report.provideDetails', 'Please provide some details about the issue.'));
    setBusy(true);
    try {
      await p.onSubmit(text);
    } catch {
      setError(p.tr('modals.report.failedToSubmit', 'Failed to submit the report. Please try again.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      show={p.show}
      title={p.tr('modals.report.title', 'Report Addon')}
      onClose={p.onClose}
      footer={
        <button type="button" className="btn btn-danger" disabled={!text || busy} onClick={() => void submit()}>
          {p.tr('modals.report.submitReport', 'Submit Report')}
        </button>
      }
    >
      <p>{p.addonName}</p>
      <textarea className="form-control" rows={5} value={text} aria-label={p.tr('modals.report.title', 'Report Addon')} onChange={(e) => (setText(e.target.value), setError(''))} />
      {error && <div className="text-danger">{error}</div>}
    </Modal>
  );
}
