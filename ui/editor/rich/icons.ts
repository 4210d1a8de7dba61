// The few Lucide icons the editor's widgets draw. Widgets build plain DOM, so the
// shapes are kept here instead of going through the React components.

type IconNode = ReadonlyArray<readonly [string, Readonly<Record<string, string>>]>;

const SVG_NS = 'http://www.w3.org/2000/svg';

export const copyIcon: IconNode = [
  ['rect', { width: '14', height: '14', x: '8', y: '8', rx: '2', ry: '2' }],
  ['path', { d: 'M4 16c-1.1 0-2-.9-2-2V4c0-1.1.9-2 2-2h10c1.1 0 2 .9 2 2' }],
];

export const checkIcon: IconNode = [['path', { d: 'M20 6 9 17l-5-5' }]];

export const maximizeIcon: IconNode = [
  ['path', { d: 'M15 3h6v6' }],
  ['path', { d: 'm21 3-7 7' }],
  ['path', { d: 'm3 21 7-7' }],
  ['path', { d: 'M9 21H3v-6' }],
];

/** An inline SVG of `icon`, drawn in the current text colour. */
export function iconElement(icon: IconNode, size = 14): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, 'svg');
  const attributes: Record<string, string> = {
    width: String(size),
    height: String(size),
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': '2',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    'aria-hidden': 'true',
  };
  for (const [name, value] of Object.entries(attributes)) svg.setAttribute(name, value);
  for (const [tag, attrs] of icon) {
    const child = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attrs)) child.setAttribute(name, value);
    svg.appendChild(child);
  }
  return svg;
}
