// The colour picker of cards and arrows: six presets, a "#RRGGBB" field and, when the item has
// a colour, a button that clears it.
import { useEffect, useRef, useState } from 'react';
import { messages } from '../shell/messages';
import { COLOR_PRESETS } from './canvasFormat';

const HEX_COLOR = /^#[0-9a-f]{6}$/i;

export interface ColorPickerProps {
  at: { x: number; y: number };
  current: string | undefined;
  clearable: boolean;
  onChoose(color: string | undefined): void;
  onClose(): void;
}

export function ColorPicker({ at, current, clearable, onChoose, onClose }: ColorPickerProps) {
  const [hex, setHex] = useState('');
  const box = useRef<HTMLDivElement>(null);
  const valid = HEX_COLOR.test(hex.trim());

  useEffect(() => {
    // Armed after this turn, so the press that opened the picker does not close it.
    let armed = false;
    const arming = setTimeout(() => (armed = true), 0);
    const press = (event: PointerEvent) => {
      if (armed && box.current && !box.current.contains(event.target as Node)) onClose();
    };
    const key = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    document.addEventListener('pointerdown', press, true);
    document.addEventListener('keydown', key);
    return () => {
      clearTimeout(arming);
      document.removeEventListener('pointerdown', press, true);
      document.removeEventListener('keydown', key);
    };
  }, [onClose]);

  return (
    <div ref={box} className="canvas-color-picker" style={{ left: at.x, top: at.y }} role="dialog">
      <div className="canvas-color-picker__swatches">
        {Object.entries(COLOR_PRESETS).map(([preset, color]) => (
          <button
            key={preset}
            type="button"
            className={`canvas-color-picker__swatch ${current === preset ? 'is-current' : ''}`}
            style={{ background: color }}
            title={`${messages.CANVAS_COLOR_PRESET} ${preset}`}
            aria-label={`${messages.CANVAS_COLOR_PRESET} ${preset}`}
            onClick={() => onChoose(preset)}
          />
        ))}
      </div>
      <div className="canvas-color-picker__custom">
        <input
          value={hex}
          maxLength={7}
          placeholder="#RRGGBB"
          onChange={(event) => setHex(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && valid) onChoose(hex.trim());
          }}
        />
        {valid && <span className="canvas-color-picker__preview" style={{ background: hex.trim() }} />}
      </div>
      {clearable && current !== undefined && (
        <button type="button" className="canvas-color-picker__clear" onClick={() => onChoose(undefined)}>
          {messages.CANVAS_COLOR_CLEAR}
        </button>
      )}
    </div>
  );
}
