import type { AddonFolder } from '../logic/grouping';

// The coloured names of the folders an installed addon belongs to, after its title in My Addons.
export default function FolderBadges({ ids, folders }: { ids: readonly string[]; folders: readonly AddonFolder[] }) {
  return (
    <>
      {ids.map((id) => {
        const folder = folders.find((f) => f.id === id);
        return folder ? (
          <span key={id} className="badge ms-1" style={{ background: folder.color }}>
            {folder.name}
          </span>
        ) : null;
      })}
    </>
  );
}
