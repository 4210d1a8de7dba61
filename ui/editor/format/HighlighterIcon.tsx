// The highlight button's icon: a marker pen over the stroke it leaves, drawn in the
// line style of the other icons so it sits among them.
import type { SVGProps } from 'react';

export function HighlighterIcon({ size = 24, ...props }: SVGProps<SVGSVGElement> & { size?: number }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
      {...props}
    >
      <path d="m14 4 6 6-8.5 8.5H7.5v-4z" />
      <path d="m11.5 6.5 6 6" />
      <path d="M7.5 18.5 5 21" />
      <path d="M13 21h8" />
    </svg>
  );
}
