// The sheet's sections side by side under a row of tabs; the strip moves so the active
// section fills the width, and a sideways swipe moves to the neighbouring one.
import { useRef, type PointerEvent, type ReactNode } from 'react';
import { NO_SWIPE, swipeMove, swipePress, swipeRelease } from './sectionSwipe';
import { SECTIONS_LABEL } from './mobileTexts';

export interface PagerSection<K extends string> {
  key: K;
  label: string;
  render(active: boolean): ReactNode;
}

export interface SectionPagerProps<K extends string> {
  sections: ReadonlyArray<PagerSection<K>>;
  active: K;
  onSelect(key: K): void;
  /** True while a vertical drag of the sheet holds the pager still. */
  isLocked(): boolean;
}

export function SectionPager<K extends string>({ sections, active, onSelect, isLocked }: SectionPagerProps<K>) {
  const swipe = useRef(NO_SWIPE);
  const viewport = useRef<HTMLDivElement>(null);
  const index = Math.max(0, sections.findIndex((section) => section.key === active));

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    swipe.current = event.isPrimary ? swipePress(event.clientX) : NO_SWIPE;
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (event.isPrimary) swipe.current = swipeMove(swipe.current, event.clientX);
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (!event.isPrimary) return;
    const state = swipe.current;
    swipe.current = NO_SWIPE;
    const next = swipeRelease(state, {
      x: event.clientX,
      width: viewport.current?.clientWidth ?? 0,
      index,
      count: sections.length,
      locked: isLocked(),
    });
    if (next !== index) onSelect(sections[next]!.key);
  };

  return (
    <div className="section-pager">
      <div className="section-pager__tabs" role="tablist" aria-label={SECTIONS_LABEL}>
        {sections.map((section) => (
          <button
            key={section.key}
            type="button"
            role="tab"
            id={`sheet-tab-${section.key}`}
            aria-controls={`sheet-section-${section.key}`}
            aria-selected={section.key === active}
            className={section.key === active ? 'section-pager__tab is-active' : 'section-pager__tab'}
            onClick={() => onSelect(section.key)}
          >
            {section.label}
          </button>
        ))}
      </div>
      <div
        ref={viewport}
        className="section-pager__viewport"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={() => {
          swipe.current = NO_SWIPE;
        }}
      >
        <div
          className="section-pager__strip"
          style={{
            width: `${sections.length * 100}%`,
            transform: `translate3d(${(-100 * index) / sections.length}%, 0, 0)`,
          }}
        >
          {sections.map((section) => {
            const shown = section.key === active;
            return (
              <section
                key={section.key}
                id={`sheet-section-${section.key}`}
                role="tabpanel"
                aria-labelledby={`sheet-tab-${section.key}`}
                aria-hidden={!shown || undefined}
                inert={!shown}
                className="section-pager__section"
                data-section={section.key}
              >
                {section.render(shown)}
              </section>
            );
          })}
        </div>
      </div>
    </div>
  );
}
