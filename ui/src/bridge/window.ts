// The window shell's own commands for the current window (title bar, drag, resize).
import { invoke, listen } from './channel';

export type ResizeDirection =
  | 'North'
  | 'South'
  | 'East'
  | 'West'
  | 'NorthEast'
  | 'NorthWest'
  | 'SouthEast'
  | 'SouthWest';

export const shellWindow = {
  minimize: () => invoke<void>('plugin:window|minimize'),
  toggleMaximize: () => invoke<void>('plugin:window|toggle_maximize'),
  close: () => invoke<void>('plugin:window|close'),
  isMaximized: async () => (await invoke<unknown>('plugin:window|is_maximized')) === true,
  startDragging: () => invoke<void>('plugin:window|start_dragging'),
  startResizeDragging: (value: ResizeDirection) => invoke<void>('plugin:window|start_resize_dragging', { value }),
  onResized: (handler: (size: { width: number; height: number }) => void) =>
    listen<{ width: number; height: number }>('kestrova://resize', (e) => handler(e.payload)),
};
