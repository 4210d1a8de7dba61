// The search panel: a query field over the matching lines of every note in the opened
// folders, grouped by note. It stands in the left panel in place of the file tree; choosing
// a line opens the note with the caret on it.
import { FileSearch, LoaderCircle, Search, X } from 'lucide-react';
import { useEffect, useMemo, useRef } from 'react';
import { eventBus } from '../../shell/eventBus';
import { IconButton } from '../../shell/IconButton';
import { messages } from '../../shell/messages';
import { preferencesStore } from '../../shell/preferencesStore';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { openSearchResult } from './openSearchResult';
import { MAX_RESULTS, MIN_QUERY_LENGTH, type SearchResult } from './searchFiles';
import { searchTexts } from './searchTexts';
import { useSearch } from './useSearch';
import './searchPanel.css';

/** How long after the panel appears its field takes the focus. */
const FOCUS_DELAY_MS = 50;

interface ResultGroup {
  title: string;
  results: SearchResult[];
}

/** Results grouped by "folder/file", groups in the order of their first result. */
export function groupResults(results: readonly SearchResult[]): ResultGroup[] {
  const groups = new Map<string, ResultGroup>();
  for (const result of results) {
    const title = `${result.folderName}/${result.fileName}`;
    let group = groups.get(title);
    if (!group) groups.set(title, (group = { title, results: [] }));
    group.results.push(result);
  }
  return [...groups.values()];
}

function countLine(count: number): string {
  if (count >= MAX_RESULTS) return messages.SEARCH_RESULT_COUNT_CAP;
  return `${count} ${count === 1 ? messages.SEARCH_RESULT_SINGULAR : messages.SEARCH_RESULT_PLURAL}`;
}

export default function SearchPanel() {
  const { query, results, searching, setQuery } = useSearch();
  const hasFolders = useFileSystemStore((s) => s.directories.length > 0);
  const toggleSearchPanel = preferencesStore((s) => s.toggleSearchPanel);
  const field = useRef<HTMLInputElement>(null);
  const groups = useMemo(() => groupResults(results), [results]);

  useEffect(() => {
    const timer = setTimeout(() => field.current?.focus(), FOCUS_DELAY_MS);
    const stop = eventBus.on('focus-search-input', () => field.current?.focus());
    return () => {
      clearTimeout(timer);
      stop();
    };
  }, []);

  const clear = () => {
    setQuery('');
    field.current?.focus();
  };

  let body;
  if (!hasFolders) {
    body = (
      <div className="search-panel__empty">
        <FileSearch size={28} aria-hidden />
        <p>{messages.SEARCH_NO_DIRS}</p>
      </div>
    );
  } else if (query.length < MIN_QUERY_LENGTH) {
    body = (
      <div className="search-panel__empty">
        <Search size={28} aria-hidden />
        <p>{messages.SEARCH_HINT}</p>
      </div>
    );
  } else if (!searching && results.length === 0) {
    body = (
      <div className="search-panel__empty">
        <p>{messages.SEARCH_NO_RESULTS}</p>
      </div>
    );
  } else {
    body = (
      <ul className="search-panel__groups">
        {groups.map((group) => (
          <li key={group.title} className="search-group">
            <div className="search-group__heading" title={group.title}>
              <FileSearch size={12} aria-hidden />
              <span className="search-group__title">{group.title}</span>
              <span className="search-group__count">{group.results.length}</span>
            </div>
            <ul className="search-group__rows">
              {group.results.map((result) => (
                <li key={`${result.fileId}:${result.lineNumber}`}>
                  <button type="button" className="search-result" onClick={() => openSearchResult(result)}>
                    <span className="search-result__line">{result.lineNumber}</span>
                    <span className="search-result__text">{result.lineContent}</span>
                  </button>
                </li>
              ))}
            </ul>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <section className="search-panel" data-region="search" aria-label={messages.SEARCH_PANEL_TITLE}>
      <header className="search-panel__header">
        <h2 className="search-panel__title">{messages.SEARCH_PANEL_TITLE}</h2>
        <IconButton label={messages.SEARCH_PANEL_CLOSE} onClick={toggleSearchPanel}>
          <X size={14} aria-hidden />
        </IconButton>
      </header>
      <div className="search-panel__query">
        <div className="search-field">
          <Search size={14} className="search-field__icon" aria-hidden />
          <input
            ref={field}
            type="text"
            className="search-field__input"
            value={query}
            placeholder={messages.SEARCH_PLACEHOLDER}
            aria-label={messages.SEARCH_PLACEHOLDER}
            spellCheck={false}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== 'Escape') return;
              event.preventDefault();
              toggleSearchPanel();
            }}
          />
          {searching ? (
            <LoaderCircle size={14} className="search-field__spinner" aria-hidden />
          ) : (
            query !== '' && (
              <button type="button" className="search-field__clear" title={searchTexts.CLEAR} aria-label={searchTexts.CLEAR} onClick={clear}>
                <X size={12} aria-hidden />
              </button>
            )
          )}
        </div>
        {query.length === 1 && <p className="search-panel__min-length">{searchTexts.MIN_LENGTH_HINT}</p>}
      </div>
      <div className="search-panel__results" aria-busy={searching}>
        {body}
      </div>
      {results.length > 0 && <footer className="search-panel__footer">{countLine(results.length)}</footer>}
    </section>
  );
}
