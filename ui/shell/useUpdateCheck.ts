// On the desktop, one update check per start of the frame, made once the interface is
// interactive so it never holds up the first paint. Browsers and mobile hosts never check.
import { useEffect, useRef } from 'react';
import { platformKind } from '../services/platform';
import { checkForUpdateAtStart } from './updateFlow';

export function useUpdateCheck(): void {
  const mounted = useRef(false);
  const started = useRef(false);
  useEffect(() => {
    mounted.current = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (!started.current && platformKind() === 'desktop') {
      started.current = true;
      // A task after the first paint, not part of mounting.
      timer = setTimeout(() => {
        timer = undefined;
        void checkForUpdateAtStart(() => mounted.current);
      }, 0);
    }
    return () => {
      mounted.current = false;
      // Unmounted before it began (a development remount): the next mount checks instead.
      if (timer !== undefined) {
        clearTimeout(timer);
        started.current = false;
      }
    };
  }, []);
}
