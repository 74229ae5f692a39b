import { useEffect, useRef, useState } from 'react';
import { AppSelect } from '../../../components/AppSelect';
import { Modal } from '../../../components/Modal';
import { commands } from '../../../bridge/commands';
import { chooseRepoBranch, guessRepoRef, parseGitHubUrl } from '../../../engine/github';
import type { Tr } from '../text';
import { repoFailureText } from '../logic/repoErrors';

export const INSPECT_DELAY_MS = 500;

interface BranchOption {
  value: string;
  label: string;
}

interface Inspection {
  branches: string[];
  defaultBranch: string | null;
}

export default function RepoInstallModal(p: {
  show: boolean;
  onClose: () => void;
  onInstall: (url: string, ref: string) => Promise<void>;
  currentExpansion: string;
  mode?: 'install' | 'switchBranch';
  initialUrl?: string;
  initialGitRef?: string;
  lockUrl?: boolean;
  tr: Tr;
  inspect?: (owner: string, repo: string) => Promise<unknown>;
}) {
  const { tr } = p;
  const mode = p.mode ?? 'install';
  const [url, setUrl] = useState(p.initialUrl ?? '');
  const [branch, setBranch] = useState(p.initialGitRef ?? '');
  const [inspection, setInspection] = useState<Inspection | null>(null);
  const [inspecting, setInspecting] = useState(false);
  const [manual, setManual] = useState(false);
  const [warning, setWarning] = useState('');
  const [error, setError] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const seq = useRef(0);
  const parsed = parseGitHubUrl(url);
  const inspect = p.inspect ?? ((o: string, r: string) => commands.github_inspect_repo(o, r));

  useEffect(() => {
    if (!p.show) {
      seq.current++;
      setUrl('');
      setBranch('');
      setInspection(null);
      setManual(false);
      setWarning('');
      setError('');
      return;
    }
    if (p.initialUrl) setUrl(p.initialUrl);
    if (p.initialGitRef) setBranch(p.initialGitRef);
  }, [p.show, p.initialUrl, p.initialGitRef]);

  useEffect(() => {
    if (!p.show || !parsed) return;
    const mine = ++seq.current;
    const preferred = mode === 'switchBranch' ? p.initialGitRef || null : null;
    const timer = setTimeout(async () => {
      setInspecting(true);
      setWarning('');
      try {
        const answer = (await inspect(parsed.owner, parsed.repo)) as Inspection;
        if (mine !== seq.current) return;
        const branches = Array.isArray(answer?.branches) ? answer.branches : [];
        setInspection({ branches, defaultBranch: answer?.defaultBranch ?? null });
        setManual(false);
        setBranch(chooseRepoBranch({ branches, defaultBranch: answer?.defaultBranch ?? null, expansion: p.currentExpansion, urlHint: parsed.urlRefHint, preferredRef: preferred }) || answer?.defaultBranch || '');
      } catch (e) {
        if (mine !== seq.current) return;
        setInspection(null);
        setManual(true);
        setBranch(preferred || guessRepoRef({ expansion: p.currentExpansion, urlHint: parsed.urlRefHint }));
        setWarning(repoFailureText(e, tr('modals.repoInstall.failedToInspect', 'Failed to inspect the repository.')));
      } finally {
        if (mine === seq.current) setInspecting(false);
      }
    }, INSPECT_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [url, p.show]);

  const canConfirm = !!parsed && !!branch.trim() && !inspecting && !submitting && (!!inspection || manual);
  const confirm = async () => {
    if (!url.trim()) return setError(tr('modals.repoInstall.enterUrl', 'Enter a repository URL.'));
    if (!parsed) return setError(tr('modals.repoInstall.invalidUrl', 'This is not a valid GitHub repository URL.'));
    if (!branch.trim()) return setError(tr('modals.repoInstall.selectBranch', 'Select a branch'));
    setSubmitting(true);
    setError('');
    try {
      await p.onInstall(url.trim(), branch.trim());
      p.onClose();
    } catch (e) {
      setError(repoFailureText(e, mode === 'switchBranch' ? tr('modals.repoInstall.failedToSwitchBranch', 'Failed to switch the branch.') : tr('modals.repoInstall.failedToInstall', 'Failed to install from the repository.')));
    } finally {
      setSubmitting(false);
    }
  };

  const switching = mode === 'switchBranch';
  const branchOptions: BranchOption[] = (inspection?.branches ?? []).map((b) => ({
    value: b,
    label: b === inspection?.defaultBranch ? `${b} (${tr('modals.repoInstall.defaultBranch', 'Default branch')})` : b,
  }));
  return (
    <Modal
      show={p.show}
      title={switching ? tr('modals.repoInstall.switchBranchTitle', 'Switch branch') : tr('modals.repoInstall.title', 'Install from GitHub')}
      onClose={p.onClose}
      footer={
        <button type="button" className="btn btn-primary" disabled={!canConfirm} onClick={() => void confirm()}>
          {submitting && <span className="spinner-border spinner-border-sm me-1" role="status" />}
          {switching ? tr('modals.repoInstall.switchBranchConfirm', 'Switch branch') : tr('addons.install', 'Install')}
        </button>
      }
    >
      <p>{switching ? tr('modals.repoInstall.switchBranchDescription', 'Install the addon from another branch of its repository.') : tr('modals.repoInstall.description', 'Install an addon straight from a GitHub repository.')}</p>
      <label className="form-label" htmlFor="repo-url">
        {tr('modals.repoInstall.repositoryUrl', 'Repository URL')}
      </label>
      <input
        id="repo-url"
        className="form-control"
        placeholder={tr('modals.repoInstall.placeholder', 'https://github.com/owner/repository')}
        value={url}
        readOnly={switching || p.lockUrl}
        onChange={(e) => (setUrl(e.target.value), setInspection(null), setManual(false))}
        onKeyDown={(e) => e.key === 'Enter' && canConfirm && void confirm()}
      />
      <label className="form-label mt-2" htmlFor="repo-branch">
        {tr('modals.repoInstall.branch', 'Branch')}
      </label>
      {manual ? (
        <input id="repo-branch" className="form-control" placeholder={tr('modals.repoInstall.branchPlaceholder', 'Choose a branch')} value={branch} onChange={(e) => setBranch(e.target.value)} />
      ) : (
        <AppSelect<BranchOption>
          inputId="repo-branch"
          className="repo-branch-select"
          isSearchable
          isDisabled={!inspection}
          options={branchOptions}
          value={branchOptions.find((o) => o.value === branch) ?? null}
          onChange={(o) => o && setBranch(o.value)}
          placeholder={!inspection ? (inspecting ? tr('modals.repoInstall.inspecting', 'Inspecting repository...') : tr('modals.repoInstall.pasteUrlFirst', 'Paste a repository URL first.')) : tr('modals.repoInstall.branchPlaceholder', 'Choose a branch')}
          menuPlacement="auto"
          // Short enough to fit below the field in a 720 px window.
          maxMenuHeight={200}
        />
      )}
      {inspection && !switching && <small>{tr('modals.repoInstall.branchHint', 'Pick the branch for {{expansion}}.', { expansion: p.currentExpansion })}</small>}
      {switching && p.initialGitRef && <small>{tr('modals.repoInstall.currentBranchHint', 'Current branch: {{branch}}', { branch: p.initialGitRef })}</small>}
      {warning && <div className="alert alert-warning mt-2">{warning}</div>}
      {error && <div className="text-danger mt-2">{error}</div>}
    </Modal>
  );
}
