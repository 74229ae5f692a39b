// The shared select control: react-select with the application's dark look.
import { useRef, useState, type KeyboardEvent } from 'react';
import Select, { components as selectComponents, type GroupBase, type Props, type SelectInstance, type StylesConfig } from 'react-select';

const PREFIX = 'kestrova-select';
const MENU_GAP = 4;
const WINDOW_MARGIN = 10;
const MIN_MENU_HEIGHT = 160;
const MAX_MENU_HEIGHT = 300;

// Where an opening list goes and how tall it may grow, from the control's place in the window: below
// unless less than the minimum is left there and more is above ("auto"), and never past the window's
// edge, whatever its options load afterwards (pictures), so a long list scrolls instead.
export function menuFit(
  control: { top: number; bottom: number },
  viewHeight: number,
  placement: 'auto' | 'top' | 'bottom' = 'auto',
  maxHeight = MAX_MENU_HEIGHT,
  minHeight = MIN_MENU_HEIGHT,
): { placement: 'top' | 'bottom'; maxHeight: number } {
  const below = viewHeight - control.bottom - MENU_GAP - WINDOW_MARGIN;
  const above = control.top - MENU_GAP - WINDOW_MARGIN;
  const side = placement === 'auto' ? (below < minHeight && above > below ? 'top' : 'bottom') : placement;
  return { placement: side, maxHeight: Math.max(0, Math.floor(Math.min(maxHeight, side === 'top' ? above : below))) };
}

export function appSelectStyles<Option, IsMulti extends boolean, Group extends GroupBase<Option>>(
  isSearchable: boolean,
): StylesConfig<Option, IsMulti, Group> {
  return {
    control: (base) => ({ ...base, display: 'flex', flexDirection: 'row', minHeight: 40 }),
    valueContainer: (base, state) => ({ ...base, padding: '2px 8px', flexWrap: state.isMulti ? 'wrap' : 'nowrap' }),
    indicatorsContainer: (base) => ({ ...base, color: '#cccccc' }),
    dropdownIndicator: (base) => ({ ...base, color: '#cccccc', padding: 8 }),
    clearIndicator: (base) => ({ ...base, color: '#cccccc', padding: 8 }),
    indicatorSeparator: () => ({ display: 'none' }),
    singleValue: (base) => ({ ...base, color: '#ffffff', whiteSpace: 'nowrap', overflow: 'hidden', textOverflow: 'ellipsis' }),
    placeholder: (base) => ({ ...base, color: 'rgba(255, 255, 255, 0.5)' }),
    menu: (base, state) => ({
      ...base,
      background: '#1f1f1f',
      border: '1px solid rgba(255, 255, 255, 0.1)',
      boxShadow: '4px 4px 12px rgba(0, 0, 0, 0.55)',
      ...(state.placement === 'top' ? { marginBottom: 4 } : { marginTop: 4 }),
    }),
    option: (base, state) => ({
      ...base,
      padding: '12px 16px',
      minHeight: 40,
      color: '#ffffff',
      background: state.isFocused || state.isSelected ? 'rgba(255, 255, 255, 0.1)' : 'transparent',
      cursor: state.isDisabled ? 'not-allowed' : 'pointer',
    }),
    input: (base) => (isSearchable ? base : { ...base, position: 'absolute', opacity: 0, width: 0, height: 0, margin: 0, padding: 0 }),
    menuPortal: (base) => ({ ...base, position: 'fixed', zIndex: 2000 }),
  };
}

function ChevronIndicator<Option, IsMulti extends boolean, Group extends GroupBase<Option>>(
  props: Parameters<typeof selectComponents.DropdownIndicator<Option, IsMulti, Group>>[0],
) {
  return (
    <selectComponents.DropdownIndicator {...props}>
      <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" fill="currentColor">
        <path d="M4.5 7.5 10 13l5.5-5.5-1.1-1.1L10 10.8 5.6 6.4z" />
      </svg>
    </selectComponents.DropdownIndicator>
  );
}

export const appSelectComponents = { ...selectComponents, DropdownIndicator: ChevronIndicator };

export function AppSelect<Option, IsMulti extends boolean = false, Group extends GroupBase<Option> = GroupBase<Option>>(
  props: Props<Option, IsMulti, Group>,
) {
  const { className, styles, components, isSearchable = false, onKeyDown, onMenuOpen, onMenuClose, menuPlacement = 'auto', maxMenuHeight, minMenuHeight, ...rest } = props;
  const select = useRef<SelectInstance<Option, IsMulti, Group>>(null);
  const [fit, setFit] = useState<ReturnType<typeof menuFit> | null>(null);
  // An open list takes Escape for itself: the dialog around the select stays open.
  const listOpen = useRef(false);
  const keyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(e);
    if (e.key === 'Escape' && listOpen.current) e.stopPropagation();
  };
  const base = appSelectStyles<Option, IsMulti, Group>(isSearchable);
  const merged: StylesConfig<Option, IsMulti, Group> = { ...base };
  for (const [key, fn] of Object.entries(styles ?? {}) as Array<[keyof StylesConfig<Option, IsMulti, Group>, unknown]>) {
    const ours = base[key] as ((b: object, s: unknown) => object) | undefined;
    const theirs = fn as (b: object, s: unknown) => object;
    (merged as Record<string, unknown>)[key] = (b: object, s: unknown) => theirs(ours ? ours(b, s) : b, s);
  }
  const classes = className?.split(/\s+/).includes(PREFIX) ? className : [className, PREFIX].filter(Boolean).join(' ');
  return (
    <Select<Option, IsMulti, Group>
      unstyled
      isSearchable={isSearchable}
      classNamePrefix={PREFIX}
      menuPortalTarget={typeof document === 'undefined' ? null : document.body}
      menuPosition="fixed"
      ref={select}
      menuPlacement={fit?.placement ?? menuPlacement}
      maxMenuHeight={fit?.maxHeight ?? maxMenuHeight}
      minMenuHeight={minMenuHeight ?? MIN_MENU_HEIGHT}
      screenReaderStatus={() => ''}
      ariaLiveMessages={{
        guidance: () => '',
        onChange: () => '',
        onFilter: () => '',
        onFocus: () => '',
      }}
      {...rest}
      onKeyDown={keyDown}
      onMenuOpen={() => {
        listOpen.current = true;
        const control = select.current?.controlRef?.getBoundingClientRect();
        const side = menuPlacement === 'top' || menuPlacement === 'bottom' ? menuPlacement : 'auto';
        if (control && typeof window !== 'undefined') setFit(menuFit(control, window.innerHeight, side, maxMenuHeight ?? MAX_MENU_HEIGHT, minMenuHeight ?? MIN_MENU_HEIGHT));
        onMenuOpen?.();
      }}
      onMenuClose={() => {
        listOpen.current = false;
        onMenuClose?.();
      }}
      className={classes}
      styles={merged}
      components={{ DropdownIndicator: ChevronIndicator, ...components }}
    />
  );
}
