// Reads a large canvas away from the page's thread: parsing tens of megabytes of JSON would
// hold the interface still for as long.
import { documentToGraph, parseCanvas } from './canvasFormat';

self.onmessage = (event: MessageEvent<string>) => {
  try {
    self.postMessage({ graph: documentToGraph(parseCanvas(event.data.trim())) });
  } catch (error) {
    self.postMessage({ error: error instanceof Error ? error.message : String(error) });
  }
};
