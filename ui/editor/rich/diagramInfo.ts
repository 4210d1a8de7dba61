// Which fenced blocks are diagrams: the rich presentation leaves them to the diagram widgets.

/** A block is a diagram when its info string is "mermaid", in any case, space aside. */
export function isDiagramInfo(info: string): boolean {
  return info.trim().toLowerCase() === 'mermaid';
}
