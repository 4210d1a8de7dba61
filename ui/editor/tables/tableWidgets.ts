// Pipe tables drawn as rendered tables, and as an editable grid under the caret.
import type { Extension } from '@codemirror/state';
import { tableField } from './tableField';
import { tableTheme } from './tableTheme';
import { positionTracker } from './trackedPositions';

export const tableWidgets: Extension = [tableField, tableTheme, positionTracker];
