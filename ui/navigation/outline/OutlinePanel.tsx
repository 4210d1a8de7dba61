// The outline column: the open note's headings, indented by level, the one the caret stands
// under marked; choosing one asks the editor to move there.
import { List, X } from 'lucide-react';
import { memo } from 'react';
import { eventBus } from '../../shell/eventBus';
import { IconButton } from '../../shell/IconButton';
import { messages } from '../../shell/messages';
import { preferencesStore } from '../../shell/preferencesStore';
import { activeHeadingIndex, type Heading } from './extractHeadings';
import { outlineStore } from './outlineStore';
import { CLOSE_OUTLINE_LABEL, headingTooltip, OUTLINE_LIST_LABEL } from './outlineTexts';
import './outline.css';

/** Asks the editor showing the outline's note to put the caret on the heading's line. */
export function goToHeading(heading: Heading): void {
  const { activeFileId, frontMatterLines } = outlineStore.getState();
  if (activeFileId === null) return;
  eventBus.emit('scroll-to-line', { fileId: activeFileId, lineNumber: heading.lineNumber + frontMatterLines });
}

export default function OutlinePanel() {
  const headings = outlineStore((s) => s.headings);
  // A number, so a caret moving within one section draws nothing again.
  const active = outlineStore((s) => activeHeadingIndex(s.headings, s.activeLine));

  return (
    <section className="outline-panel" data-region="outline">
      <header className="outline-panel__header">
        <h2 className="outline-panel__title">{messages.TOC_PANEL_TITLE}</h2>
        <IconButton label={CLOSE_OUTLINE_LABEL} onClick={preferencesStore.getState().toggleTocPanel}>
          <X size={14} />
        </IconButton>
      </header>
      {headings.length === 0 ? (
        <div className="outline-panel__empty">
          <List size={28} strokeWidth={1.5} aria-hidden />
          <p className="outline-panel__empty-title">{messages.TOC_EMPTY_TITLE}</p>
          <p className="outline-panel__empty-subtitle">{messages.TOC_EMPTY_SUBTITLE}</p>
        </div>
      ) : (
        <nav className="outline-panel__list" aria-label={OUTLINE_LIST_LABEL}>
          {/* By place: a line typed above the headings renumbers them and redraws their rows
              in place, without making their buttons anew. */}
          {headings.map((heading, index) => (
            <HeadingRow key={index} heading={heading} active={index === active} />
          ))}
        </nav>
      )}
    </section>
  );
}

// Rows are memoised and the store keeps unchanged headings as they were: after a pause in
// typing only the rows whose heading or mark changed are drawn again.
const HeadingRow = memo(function HeadingRow({ heading, active }: { heading: Heading; active: boolean }) {
  return (
    <button
      type="button"
      className={active ? 'outline-heading is-active' : 'outline-heading'}
      data-level={heading.level}
      title={headingTooltip(heading.lineNumber, heading.text)}
      aria-current={active ? 'location' : undefined}
      onClick={() => goToHeading(heading)}
    >
      {heading.text}
    </button>
  );
});
