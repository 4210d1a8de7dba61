// The sheet's Files section: a search over every opened folder, and the file tree while the
// field holds fewer than two characters.
import { FileText, Loader2, Search, X } from 'lucide-react';
import { useEffect } from 'react';
import { openSearchResult } from '../../navigation/search/openSearchResult';
import { MIN_QUERY_LENGTH, type SearchResult } from '../../navigation/search/searchFiles';
import { useSearch } from '../../navigation/search/useSearch';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { eventBus } from '../eventBus';
import { LoadErrorBoundary } from '../LoadErrorBoundary';
import { messages } from '../messages';
import { preferencesStore } from '../preferencesStore';
import { Sidebar } from '../sidebar/Sidebar';

export interface FilesSectionProps {
  /** A folder in which to start naming a new note once the tree is on screen. */
  createIn: string | null;
  onCreateStarted(): void;
}

function openResult(result: SearchResult): void {
  openSearchResult(result);
  preferencesStore.getState().setMobileActiveTab('editor');
}

function Results({ results }: { results: SearchResult[] }) {
  const hasRoots = useFileSystemStore((s) => s.directories.length > 0);
  if (results.length === 0) {
    return <p className="mobile-files__empty">{hasRoots ? messages.SEARCH_NO_RESULTS : messages.SEARCH_NO_DIRS}</p>;
  }
  return (
    <ul className="mobile-files__results">
      {results.map((result) => (
        <li key={`${result.fileId}:${result.lineNumber}`}>
          <button type="button" className="mobile-files__result" onClick={() => openResult(result)}>
            <span className="mobile-files__result-name">
              <FileText size={14} aria-hidden />
              {result.fileName}
            </span>
            <span className="mobile-files__result-line">{result.lineContent}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}

export function FilesSection({ createIn, onCreateStarted }: FilesSectionProps) {
  const { query, results, searching, setQuery } = useSearch();
  const searchShown = query.length >= MIN_QUERY_LENGTH;

  // The tree listens for "create-file" from its own effect, which has run by the time this one does.
  useEffect(() => {
    if (createIn === null || searchShown) return;
    eventBus.emit('create-file', { dirId: createIn });
    onCreateStarted();
  }, [createIn, searchShown, onCreateStarted]);

  return (
    <div className="mobile-files">
      <div className="mobile-field">
        <Search size={15} className="mobile-field__icon" aria-hidden />
        <input
          type="search"
          className="mobile-field__input"
          placeholder={messages.MOBILE_SEARCH_PLACEHOLDER}
          aria-label={messages.MOBILE_SEARCH_PLACEHOLDER}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {searching && <Loader2 size={15} className="mobile-field__spinner" aria-hidden />}
        {!searching && query !== '' && (
          <button
            type="button"
            className="icon-button mobile-field__clear"
            title={messages.SEARCH_PANEL_CLOSE}
            aria-label={messages.SEARCH_PANEL_CLOSE}
            onClick={() => setQuery('')}
          >
            <X size={15} aria-hidden />
          </button>
        )}
      </div>
      <div className="mobile-section__scroll">
        {searchShown ? (
          searching ? null : (
            <Results results={results} />
          )
        ) : (
          <LoadErrorBoundary>
            <Sidebar showBottomBar={false} />
          </LoadErrorBoundary>
        )}
      </div>
    </div>
  );
}
