// The colour button of a selected card: opens the colour picker beside it.
import { messages } from '../../shell/messages';
import { useCanvas, type ColorTarget } from '../canvasContext';

export function ColorButton({ target, clearable }: { target: ColorTarget; clearable: boolean }) {
  const { openColorPicker } = useCanvas();
  return (
    <button
      type="button"
      className="canvas-card__color nodrag"
      title={messages.CANVAS_NODE_COLOR}
      aria-label={messages.CANVAS_NODE_COLOR}
      onClick={(event) => {
        event.stopPropagation();
        const box = event.currentTarget.getBoundingClientRect();
        openColorPicker(target, { x: box.right + 4, y: box.top }, clearable);
      }}
    />
  );
}
