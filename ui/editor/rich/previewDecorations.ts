// What the rich presentation draws, computed from the state alone so that it can be
// checked without a laid-out view. Marks are hidden unless their node touches the
// caret's line; there they show, dimmed.
import { syntaxTree } from '@codemirror/language';
import type { ChangeDesc, EditorState, Line, Range, Text } from '@codemirror/state';
import type { DecorationSet } from '@codemirror/view';
import { Decoration, WidgetType } from '@codemirror/view';
import type { SyntaxNode, SyntaxNodeRef, Tree } from '@lezer/common';
import { matchLineCheckbox, type CheckboxMark, type CheckboxRule } from '../../todo/taskCheckbox';
import { CheckboxWidget } from './checkbox';
import { CopyCodeWidget } from './codeBlock';
import { drawsPicture, ImageWidget, LARGE_IMAGE_SOURCE, remoteImagePreview } from './imageWidget';
import { isDiagramInfo } from './diagramInfo';

/** A stretch of the document. */
export interface Span {
  from: number;
  to: number;
}

class BulletWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }

  toDOM(): HTMLElement {
    const bullet = document.createElement('span');
    bullet.className = 'cm-lp-bullet';
    bullet.textContent = '•';
    return bullet;
  }
}

class RuleWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }

  toDOM(): HTMLElement {
    const rule = document.createElement('div');
    rule.className = 'cm-lp-hr-widget';
    return rule;
  }
}

const hidden = Decoration.replace({});
const bullet = Decoration.replace({ widget: new BulletWidget() });
const rule = Decoration.replace({ widget: new RuleWidget() });

const markClasses = [
  'cm-lp-syntax',
  'cm-lp-header-syntax',
  'cm-lp-task-marker',
  'cm-lp-url',
  'cm-lp-link',
  'cm-lp-bold',
  'cm-lp-italic',
  'cm-lp-strikethrough',
  'cm-lp-highlight',
  'cm-lp-code',
] as const;
type MarkClass = (typeof markClasses)[number];
const marks = Object.fromEntries(
  markClasses.map((name) => [name, Decoration.mark({ class: name })]),
) as Record<MarkClass, Decoration>;

const lineDecorations = new Map<string, Decoration>();
function lineClass(name: string): Decoration {
  let decoration = lineDecorations.get(name);
  if (!decoration) {
    decoration = Decoration.line({ class: name });
    lineDecorations.set(name, decoration);
  }
  return decoration;
}

const checkboxes: Record<CheckboxMark, Decoration> = {
  ' ': Decoration.replace({ widget: new CheckboxWidget(' ') }),
  '~': Decoration.replace({ widget: new CheckboxWidget('~') }),
  x: Decoration.replace({ widget: new CheckboxWidget('x') }),
  X: Decoration.replace({ widget: new CheckboxWidget('X') }),
};

const STYLED_SPANS: Readonly<Record<string, MarkClass>> = {
  StrongEmphasis: 'cm-lp-bold',
  Emphasis: 'cm-lp-italic',
  Strikethrough: 'cm-lp-strikethrough',
  Highlight: 'cm-lp-highlight',
  InlineCode: 'cm-lp-code',
};

const PLAIN_MARKS = new Set(['EmphasisMark', 'StrikethroughMark', 'HighlightMark']);

const HEADING = /^(ATX|Setext)Heading([1-6])$/;

// Nodes whose extent does not widen the caret's region: they hold whole paragraphs or
// lists, and their own decorations do not depend on the caret.
const NOT_WIDENING = new Set(['Document', 'Paragraph', 'BulletList', 'OrderedList', 'ListItem']);

const MAX_WIDENING_ROUNDS = 8;

/**
 * A box drawn by line: any whitespace before it, an optional bullet, and one whitespace
 * character after it. Quoted and numbered lines never match, like task lines.
 */
const LINE_CHECKBOX: CheckboxRule = { whitespace: 'any', bullet: true, after: 'whitespace' };

// Text right after a bullet that makes an item a task although the parser does not know
// the in-progress marker: whitespace, then "[~]".
const BOX_AFTER_BULLET: CheckboxRule = { whitespace: 'any', bullet: false, after: 'anything' };
const BULLET_LOOKAHEAD = 8;

class DecorationCollector {
  readonly decorations: Range<Decoration>[] = [];
  private readonly seen = new Set<string>();

  // Ranges may overlap a node more than once (folded text splits the visible part).
  add(decoration: Decoration, from: number, to: number, key: string): void {
    const id = `${key}@${from}-${to}`;
    if (this.seen.has(id)) return;
    this.seen.add(id);
    this.decorations.push(decoration.range(from, to));
  }
}

class RangeDecorator {
  private readonly doc: Text;
  private readonly remotePreview: boolean;
  private readonly checkboxSpans: Span[] = [];

  constructor(
    state: EditorState,
    private readonly tree: Tree,
    private readonly range: Span,
    private readonly caret: Span | null,
    private readonly out: DecorationCollector,
  ) {
    this.doc = state.doc;
    this.remotePreview = state.facet(remoteImagePreview);
  }

  run(): void {
    this.lineCheckboxes();
    this.tree.iterate({
      from: this.range.from,
      to: this.range.to,
      enter: (node) => this.visit(node),
    });
  }

  private touches(node: Span): boolean {
    return this.caret !== null && node.from <= this.caret.to && node.to >= this.caret.from;
  }

  /** A hidden stretch; it never runs past the end of the line it starts on. */
  private hide(from: number, to: number): void {
    const end = Math.min(to, this.doc.lineAt(from).to);
    if (end > from) this.out.add(hidden, from, end, 'hidden');
  }

  private mark(name: MarkClass, from: number, to: number): void {
    if (to > from) this.out.add(marks[name], from, to, name);
  }

  /** Hides a mark away from the caret, or shows it with `revealed` on the caret's line. */
  private hideOrReveal(node: Span, revealed: MarkClass, extraSpace = false): void {
    if (this.touches(node)) {
      this.mark(revealed, node.from, node.to);
      return;
    }
    const next = this.doc.sliceString(node.to, node.to + 1);
    this.hide(node.from, extraSpace && (next === ' ' || next === '\t') ? node.to + 1 : node.to);
  }

  /** Calls `each` for the lines of [from, to] that lie in the range being decorated. */
  private eachLine(from: number, to: number, each: (line: Line) => void): void {
    const start = Math.max(from, this.range.from);
    const end = Math.min(to, this.range.to);
    if (start > end) return;
    for (let pos = this.doc.lineAt(start).from; pos <= end; ) {
      const line = this.doc.lineAt(pos);
      each(line);
      pos = line.to + 1;
    }
  }

  private lineDecoration(from: number, to: number, name: string, skipLine = -1): void {
    this.eachLine(from, to, (line) => {
      if (line.number !== skipLine) this.out.add(lineClass(name), line.from, line.from, name);
    });
  }

  // Checkboxes the parser does not see: in-progress tasks, bare "[ ]" lines without
  // a bullet, and task lines inside fenced code.
  private lineCheckboxes(): void {
    this.eachLine(this.range.from, this.range.to, (line) => {
      const match = matchLineCheckbox(line.text, LINE_CHECKBOX);
      if (!match) return;
      const from = line.from + match.box;
      if (this.inParsedTaskItem(from)) return;
      const box = { from, to: from + 3 };
      this.checkboxSpans.push(box);
      if (this.touches(line)) this.mark('cm-lp-task-marker', box.from, box.to);
      else this.out.add(checkboxes[match.mark], box.from, box.to, 'checkbox');
    });
  }

  private inParsedTaskItem(pos: number): boolean {
    for (let node: SyntaxNode | null = this.tree.resolveInner(pos, 1); node; node = node.parent) {
      if (node.name === 'ListItem') return hasParsedTask(node);
    }
    return false;
  }

  private insideLineCheckbox(node: Span): boolean {
    return this.checkboxSpans.some((box) => node.from >= box.from && node.to <= box.to);
  }

  private visit(ref: SyntaxNodeRef): boolean | void {
    const name = ref.name;
    if (this.checkboxSpans.length > 0 && this.insideLineCheckbox(ref)) return false;

    const styled = STYLED_SPANS[name];
    if (styled) {
      this.mark(styled, ref.from, ref.to);
      return;
    }
    if (PLAIN_MARKS.has(name)) {
      this.hideOrReveal(ref, 'cm-lp-syntax');
      return;
    }
    const heading = HEADING.exec(name);
    if (heading) {
      const underline = heading[1] === 'Setext' ? this.doc.lineAt(ref.to).number : -1;
      this.lineDecoration(ref.from, ref.to, `cm-lp-h${heading[2]}`, underline);
      return;
    }

    switch (name) {
      case 'HeaderMark':
        if (ref.node.parent?.name.startsWith('Setext')) this.mark('cm-lp-syntax', ref.from, ref.to);
        else this.hideOrReveal(ref, 'cm-lp-header-syntax', true);
        return;
      case 'CodeMark':
        if (ref.node.parent?.name === 'InlineCode') this.hideOrReveal(ref, 'cm-lp-syntax');
        else if (this.touches(ref)) this.mark('cm-lp-syntax', ref.from, ref.to);
        return;
      case 'CodeInfo':
        if (this.touches(ref)) this.mark('cm-lp-syntax', ref.from, ref.to);
        return;
      case 'CodeText':
        // Nested code languages live below; nothing there is Markdown.
        return false;
      case 'FencedCode':
        this.fencedCode(ref.node);
        return;
      case 'Link':
        if (isBareBrackets(ref.node)) return false;
        if (!this.touches(ref)) this.mark('cm-lp-link', ref.from, ref.to);
        return;
      case 'LinkMark':
        // A reference definition "[label]: url" stays as typed.
        if (ref.node.parent?.name !== 'LinkReference') this.hideOrReveal(ref, 'cm-lp-syntax');
        return;
      case 'LinkTitle':
      case 'LinkLabel':
        if (isLinkOrImage(ref.node.parent)) this.hideOrReveal(ref, 'cm-lp-url');
        return;
      case 'URL':
        if (isLinkOrImage(ref.node.parent)) this.hideOrReveal(ref, 'cm-lp-url');
        else this.mark(this.touches(ref) ? 'cm-lp-url' : 'cm-lp-link', ref.from, ref.to);
        return;
      case 'Image':
        if (isBareBrackets(ref.node)) return false;
        return this.image(ref.node);
      case 'Blockquote':
        this.lineDecoration(ref.from, ref.to, 'cm-lp-blockquote');
        return;
      case 'QuoteMark':
        this.hideOrReveal(ref, 'cm-lp-syntax', true);
        return;
      case 'HorizontalRule':
        if (!this.touches(ref)) this.out.add(rule, ref.from, ref.to, 'rule');
        return;
      case 'TaskMarker': {
        if (this.touches(ref)) {
          this.mark('cm-lp-task-marker', ref.from, ref.to);
        } else {
          const mark = this.doc.sliceString(ref.from + 1, ref.from + 2) as CheckboxMark;
          const checkbox = checkboxes[mark] ?? checkboxes[' '];
          this.out.add(checkbox, ref.from, ref.to, 'checkbox');
        }
        return;
      }
      case 'ListMark':
        this.listMark(ref.node);
        return;
    }
  }

  private listMark(mark: SyntaxNode): void {
    const item = mark.parent;
    if (!item || item.parent?.name !== 'BulletList') return;
    if (hasParsedTask(item)) return;
    const lineEnd = this.doc.lineAt(mark.to).to;
    const after = this.doc.sliceString(mark.to, Math.min(lineEnd, mark.to + BULLET_LOOKAHEAD));
    if (matchLineCheckbox(after, BOX_AFTER_BULLET)?.mark === '~') return;
    if (this.touches(mark)) this.mark('cm-lp-syntax', mark.from, mark.to);
    else this.out.add(bullet, mark.from, mark.to, 'bullet');
  }

  private fencedCode(block: SyntaxNode): void {
    const info = block.getChild('CodeInfo');
    // Diagrams are drawn by their own widgets.
    if (info && isDiagramInfo(this.doc.sliceString(info.from, info.to))) return;

    const first = this.doc.lineAt(block.from);
    const last = this.doc.lineAt(block.to);
    this.eachLine(block.from, block.to, (line) => {
      let name = 'cm-lp-code-block-line';
      if (line.number === first.number) name += ' cm-lp-code-block-first';
      else if (line.number === last.number) name += ' cm-lp-code-block-last';
      this.out.add(lineClass(name), line.from, line.from, name);
    });

    const text = block.getChild('CodeText');
    const code = text ? this.doc.sliceString(text.from, text.to).trimEnd() : '';
    this.out.add(
      Decoration.widget({ widget: new CopyCodeWidget(code), side: 1 }),
      first.to,
      first.to,
      `copy:${code.length}`,
    );

    if (this.touches(block)) return;
    this.hide(block.from, first.to);
    const closing = block.lastChild;
    if (closing && closing.name === 'CodeMark' && closing.from > first.to) {
      this.hide(closing.from, this.doc.lineAt(closing.from).to);
    }
  }

  private image(image: SyntaxNode): boolean | void {
    const line = this.doc.lineAt(image.from);
    if (image.to > line.to) return;
    const large = image.to - image.from > LARGE_IMAGE_SOURCE;
    if (this.touches(image) && !large) return;
    const url = image.getChild('URL');
    const source = url ? stripAngleBrackets(this.doc.sliceString(url.from, url.to)) : '';
    if (!drawsPicture(source, this.remotePreview)) return;
    const [open, close] = image.getChildren('LinkMark');
    const alt = open && close ? this.doc.sliceString(open.to, close.from) : '';
    this.out.add(
      Decoration.replace({ widget: new ImageWidget(source, alt) }),
      image.from,
      image.to,
      `image:${source.length}:${alt}`,
    );
    return false;
  }
}

function hasParsedTask(item: SyntaxNode): boolean {
  return item.getChild('Task')?.getChild('TaskMarker') != null;
}

/**
 * "[text]" with neither an address nor a reference label. The parser calls it a link,
 * but it is one only if a definition elsewhere says so; far more often it is prose
 * ("[draft]", "[1]"), which must keep its brackets.
 */
function isBareBrackets(node: SyntaxNode): boolean {
  return node.getChild('URL') === null && node.getChild('LinkLabel') === null;
}

function isLinkOrImage(node: SyntaxNode | null): boolean {
  return node?.name === 'Link' || node?.name === 'Image';
}

function stripAngleBrackets(url: string): string {
  return url.startsWith('<') && url.endsWith('>') ? url.slice(1, -1) : url;
}

/**
 * The decorations of every node in `ranges`, with the reveal rule applied for the
 * caret line `caret` (null: decorate as if the caret were nowhere).
 */
export function decorateRanges(
  state: EditorState,
  ranges: readonly Span[],
  caret: Span | null,
): Range<Decoration>[] {
  const tree = syntaxTree(state);
  const out = new DecorationCollector();
  for (const range of ranges) new RangeDecorator(state, tree, range, caret, out).run();
  return out.decorations;
}

/** The line holding the main selection's head. */
export function caretLine(state: EditorState): Span {
  const line = state.doc.lineAt(state.selection.main.head);
  return { from: line.from, to: line.to };
}

/**
 * The caret line widened over every node that overlaps it (other than paragraphs and
 * lists), repeatedly, so that decorations of a whole block follow the caret into it.
 */
export function activeRegion(state: EditorState, caret: Span): Span {
  const tree = syntaxTree(state);
  let { from, to } = caret;
  for (let round = 0; round < MAX_WIDENING_ROUNDS; round++) {
    let wideFrom = from;
    let wideTo = to;
    tree.iterate({
      from,
      to,
      enter(node) {
        const inside = node.from >= from && node.to <= to;
        if (NOT_WIDENING.has(node.name)) return inside ? false : undefined;
        wideFrom = Math.min(wideFrom, node.from);
        wideTo = Math.max(wideTo, node.to);
        return false;
      },
    });
    if (wideFrom === from && wideTo === to) break;
    from = wideFrom;
    to = wideTo;
  }
  return { from, to };
}

/** The parts of `ranges` inside `region`. */
export function clipRanges(ranges: readonly Span[], region: Span): Span[] {
  const clipped: Span[] = [];
  for (const range of ranges) {
    const from = Math.max(range.from, region.from);
    const to = Math.min(range.to, region.to);
    if (from <= to && range.to >= region.from && range.from <= region.to) clipped.push({ from, to });
  }
  return clipped;
}

/** The decorations of the caret's region, computed with the reveal rule. */
export function activeLayer(
  state: EditorState,
  visible: readonly Span[],
  caret: Span,
): { region: Span; decorations: Range<Decoration>[] } {
  const region = activeRegion(state, caret);
  const inRegion = (from: number) => from >= region.from && from <= region.to;
  const decorations = decorateRanges(state, clipRanges(visible, region), caret).filter((d) =>
    inRegion(d.from),
  );
  return { region, decorations };
}

/** The base layer with everything inside `region` replaced by `active`. */
export function mergeLayers(
  base: DecorationSet,
  region: Span,
  active: readonly Range<Decoration>[],
): DecorationSet {
  return base.update({
    filter: (from) => from < region.from || from > region.to,
    filterFrom: region.from,
    filterTo: region.to,
    add: active,
    sort: true,
  });
}

/**
 * `base` (decorated as if the caret were nowhere) with the `redo` spans decorated afresh over
 * `visible` and the rest kept, mapped through `changes` when the text changed.
 */
export function redecorate(
  base: DecorationSet,
  state: EditorState,
  visible: readonly Span[],
  redo: readonly Span[],
  changes?: ChangeDesc,
): DecorationSet {
  const mapped = changes ? base.map(changes) : base;
  if (redo.length === 0) return mapped;
  const inRedo = (from: number) => redo.some((span) => from >= span.from && from <= span.to);
  return mapped.update({
    filter: (from) => !inRedo(from),
    filterFrom: redo[0].from,
    filterTo: redo[redo.length - 1].to,
    add: decorateRanges(state, redo.flatMap((span) => clipRanges(visible, span)), null),
    sort: true,
  });
}

/** Everything the rich presentation draws over `visible` for the current caret. */
export function previewDecorations(state: EditorState, visible: readonly Span[]): DecorationSet {
  const base = Decoration.set(decorateRanges(state, visible, null), true);
  const { region, decorations } = activeLayer(state, visible, caretLine(state));
  return mergeLayers(base, region, decorations);
}
