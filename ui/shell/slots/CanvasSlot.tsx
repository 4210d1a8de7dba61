// The canvas editor, shown in the editor column for ".canvas" files and loaded on the first one.
export { default } from '../../canvas/CanvasEditor';
