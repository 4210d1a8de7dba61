// The app's mark, drawn in the theme's accent so it follows dark and light.
export function Logo({ size }: { size: number }) {
  return (
    <svg viewBox="0 0 64 64" width={size} height={size} aria-hidden="true">
      <rect width="64" height="64" rx="14" fill="hsl(var(--color-accent))" />
      <path
        d="M18 46V18l14 16 14-16v28"
        fill="none"
        stroke="hsl(var(--color-accent-fg))"
        strokeWidth="6"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
