import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

function StartScreen() {
  return (
    <main className="start-screen">
      <h1>Mirel</h1>
      <p>Ultra-lightweight Markdown editor with integrated to-do tracking</p>
    </main>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <StartScreen />
    </StrictMode>,
  );
} else {
  console.error('[main] the app failed to start: no #root element');
}
