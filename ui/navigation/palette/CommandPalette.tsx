// The command palette's overlay: an input over three sections (the open notes, lines of the
// notes held in memory, commands), driven from the keyboard by cmdk. The frame keeps it
// mounted only while open; the query lives in the frame, so it survives closing.
import { Command } from 'cmdk';
import {
  File,
  FileText,
  Focus,
  LayoutDashboard,
  ListTodo,
  ListTree,
  Lock,
  LockOpen,
  Moon,
  Search,
  ShieldCheck,
  Sun,
  TextSearch,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent } from 'react';
import { messages } from '../../shell/messages';
import { preferencesStore } from '../../shell/preferencesStore';
import { resolveTheme } from '../../shell/theme';
import { openNote, runCommand } from './paletteActions';
import { paletteSections, type CommandId, type PaletteItem, type SectionId } from './paletteItems';
import { usePaletteFacts } from './usePaletteFacts';
import './palette.css';

export interface CommandPaletteProps {
  query: string;
  onQueryChange(query: string): void;
  onClose(): void;
}

const FOCUS_DELAY_MS = 50;

const SECTION_HEADING: Readonly<Record<SectionId, string>> = {
  files: messages.CMD_SECTION_FILES,
  search: messages.CMD_SECTION_SEARCH,
  commands: messages.CMD_SECTION_COMMANDS,
};

const COMMAND_LABEL: Readonly<Record<CommandId, string>> = {
  'search-files': messages.CMD_SEARCH_FILES,
  'toggle-outline': messages.CMD_TOGGLE_TOC,
  'toggle-theme': messages.CMD_TOGGLE_THEME,
  'toggle-todo': messages.CMD_TOGGLE_TODO,
  'zen-mode': messages.CMD_ZEN_MODE,
  'new-canvas': messages.CMD_NEW_CANVAS,
  'lock-file': messages.CMD_LOCK_FILE,
  'unlock-file': messages.CMD_UNLOCK_FILE,
  'lock-all': messages.CMD_LOCK_ALL,
};

const COMMAND_ICON: Readonly<Record<Exclude<CommandId, 'toggle-theme'>, LucideIcon>> = {
  'search-files': TextSearch,
  'toggle-outline': ListTree,
  'toggle-todo': ListTodo,
  'zen-mode': Focus,
  'new-canvas': LayoutDashboard,
  'lock-file': Lock,
  'unlock-file': LockOpen,
  'lock-all': ShieldCheck,
};

function ItemContent({ item, darkTheme }: { item: PaletteItem; darkTheme: boolean }) {
  switch (item.kind) {
    case 'file':
      return (
        <>
          <File className="palette__icon" aria-hidden />
          <span className="palette__label">{item.file.name}</span>
        </>
      );
    case 'line':
      return (
        <>
          <FileText className="palette__icon" aria-hidden />
          <span className="palette__line">
            <span className="palette__line-place">
              {item.match.fileName}:{item.match.lineNumber}
            </span>
            <span className="palette__line-text">{item.match.text}</span>
          </span>
        </>
      );
    case 'command': {
      const Icon = item.command === 'toggle-theme' ? (darkTheme ? Sun : Moon) : COMMAND_ICON[item.command];
      return (
        <>
          <Icon className="palette__icon" aria-hidden />
          <span className="palette__label">{COMMAND_LABEL[item.command]}</span>
        </>
      );
    }
  }
}

function runItem(item: PaletteItem): void {
  if (item.kind === 'file') openNote(item.file);
  else if (item.kind === 'line') openNote({ id: item.match.fileId, name: item.match.fileName }, item.match.lineNumber);
  else runCommand(item.command);
}

export default function CommandPalette({ query, onQueryChange, onClose }: CommandPaletteProps) {
  const facts = usePaletteFacts(query);
  const sections = paletteSections(facts, query);
  const theme = preferencesStore((s) => s.theme);
  const darkTheme = resolveTheme(theme) === 'dark';
  const layerRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const returnFocus = useRef<Element | null>(null);

  // Focus moves into the palette at once, so no key typed in the first moments lands in the
  // note beneath, and again after a moment in case something took it meanwhile.
  useLayoutEffect(() => {
    returnFocus.current = document.activeElement;
    inputRef.current?.focus();
    const timer = setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  // Closing hands the focus back to where it was, unless something else has taken it.
  const restoreFocus = () => {
    const active = document.activeElement;
    const inPalette = active === null || active === document.body || !!layerRef.current?.contains(active);
    const previous = returnFocus.current;
    if (inPalette && previous instanceof HTMLElement && previous.isConnected) previous.focus({ preventScroll: true });
  };
  useEffect(() => restoreFocus, []);

  const choose = (item: PaletteItem) => {
    restoreFocus();
    onClose();
    runItem(item);
  };

  const onBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget) onClose();
  };
  // Nothing behind the overlay is reachable with Tab while it shows.
  const keepFocusInside = (event: KeyboardEvent) => {
    if (event.key === 'Tab') event.preventDefault();
  };

  return (
    <div className="palette-layer" ref={layerRef} onMouseDown={onBackdrop} onKeyDown={keepFocusInside}>
      <div className="palette" role="dialog" aria-modal="true" aria-label={messages.CMD_PALETTE_LABEL}>
        <Command label={messages.CMD_PALETTE_LABEL} aria-label={messages.CMD_PALETTE_LABEL} shouldFilter={false}>
          <div className="palette__input-row">
            <Search className="palette__icon" aria-hidden />
            <Command.Input
              ref={inputRef}
              className="palette__input"
              placeholder={messages.CMD_PALETTE_PLACEHOLDER}
              value={query}
              onValueChange={onQueryChange}
            />
            <kbd className="palette__badge">ESC</kbd>
          </div>
          <Command.List className="palette__list">
            {sections.length === 0 && <div className="palette__empty">{messages.CMD_NO_RESULTS}</div>}
            {sections.map((section) => (
              <Command.Group key={section.id} value={section.id} heading={SECTION_HEADING[section.id]} className="palette__group">
                {section.items.map((item) => (
                  <Command.Item key={item.value} value={item.value} className="palette__item" onSelect={() => choose(item)}>
                    <ItemContent item={item} darkTheme={darkTheme} />
                  </Command.Item>
                ))}
              </Command.Group>
            ))}
          </Command.List>
          <div className="palette__footer" aria-hidden>
            <span>
              <kbd>↑↓</kbd> navigate
            </span>
            <span>
              <kbd>↵</kbd> open
            </span>
            <span>
              <kbd>esc</kbd> close
            </span>
          </div>
        </Command>
      </div>
    </div>
  );
}
