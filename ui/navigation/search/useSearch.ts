// The search panel's state: the query, the results and whether a search is on its way. A
// search starts 300 ms after the last keystroke; each keystroke that schedules or clears a
// search cancels the one in flight, and a cancelled search never touches this state.
import { useCallback, useEffect, useRef, useState } from 'react';
import { localFileService } from '../../services/fileServices';
import { useFileSystemStore } from '../../workspace/fileSystemStore';
import { MIN_QUERY_LENGTH, searchFiles, type SearchResult } from './searchFiles';

export const SEARCH_DEBOUNCE_MS = 300;

interface Token {
  cancelled: boolean;
}

export interface SearchState {
  query: string;
  results: SearchResult[];
  searching: boolean;
  setQuery(query: string): void;
}

export function useSearch(): SearchState {
  const [query, setQueryText] = useState('');
  const [results, setResults] = useState<SearchResult[]>([]);
  const [searching, setSearching] = useState(false);
  const running = useRef<Token | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelRunning = useCallback(() => {
    if (running.current) running.current.cancelled = true;
    running.current = null;
  }, []);

  const run = useCallback(
    async (text: string) => {
      cancelRunning();
      if (text.length < MIN_QUERY_LENGTH) {
        setResults([]);
        setSearching(false);
        return;
      }
      const token: Token = { cancelled: false };
      running.current = token;
      try {
        // What the workspace holds now; edits made while the search runs are not seen by it.
        const { directories, fileContents, encryptedFiles, folderChildren } = useFileSystemStore.getState();
        const found = await searchFiles(text, directories, fileContents, localFileService(), token, encryptedFiles, folderChildren);
        if (!token.cancelled) setResults(found);
      } catch (error) {
        // The previous results stay.
        console.warn('[SearchPanel] search failed', error);
      } finally {
        if (!token.cancelled) {
          setSearching(false);
          running.current = null;
        }
      }
    },
    [cancelRunning],
  );

  const setQuery = useCallback(
    (text: string) => {
      setQueryText(text);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      cancelRunning();
      if (text.length < MIN_QUERY_LENGTH) {
        setResults([]);
        setSearching(false);
        return;
      }
      setSearching(true);
      timer.current = setTimeout(() => {
        timer.current = null;
        void run(text);
      }, SEARCH_DEBOUNCE_MS);
    },
    [cancelRunning, run],
  );

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
      cancelRunning();
    },
    [cancelRunning],
  );

  return { query, results, searching, setQuery };
}
