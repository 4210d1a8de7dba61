// The plane of a loaded canvas: the graph library configured for cards and arrows, and what
// this editor adds around it (toolbar, menus, keys, the add-card request, dropping notes).
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent as ReactMouseEvent } from 'react';
import {
  ConnectionMode,
  Controls,
  MiniMap,
  ReactFlow,
  useReactFlow,
  type Connection,
  type EdgeChange,
  type NodeChange,
  type OnEdgesChange,
  type OnNodesChange,
} from '@xyflow/react';
import { useStore } from 'zustand';
import { eventBus } from '../shell/eventBus';
import { messages } from '../shell/messages';
import { MOBILE_WIDTH_QUERY, motionDuration, useMediaQuery } from '../shell/useMediaQuery';
import { readDragPayload } from '../shell/sidebar/dragAndDrop';
import type { CanvasArrow, CanvasCard, CanvasGraph, CardKind } from './canvasFormat';
import {
  CARD_SIZES,
  addCard,
  bringToFront,
  connect,
  copySelection,
  makeCard,
  newCardCorner,
  pasteCopies,
  regroupDropped,
  removeItems,
  reverseArrow,
  selectAll,
  sendToBack,
  setArrowColor,
  setCardColor,
  type CanvasClipboard,
  type Point,
} from './canvasGraphEdits';
import { CanvasContext, type CanvasEnvironment, type ColorTarget } from './canvasContext';
import type { CanvasSession } from './canvasSession';
import { canvasTexts } from './canvasTexts';
import { CanvasDots } from './CanvasDots';
import { CanvasToolbar } from './CanvasToolbar';
import { ColorPicker } from './ColorPicker';
import { CanvasArrowEdge, editArrowLabel } from './CanvasArrowEdge';
import { TextCard } from './cards/TextCard';
import { FileCard } from './cards/FileCard';
import { LinkCard } from './cards/LinkCard';
import { GroupCard } from './cards/GroupCard';
import { useFarAway } from './cards/zoomDetail';
import { useGradualReveal } from './gradualReveal';

// Everything handed to the graph library keeps its identity from render to render: the board
// renders on every frame of a drag, and each new prop would be stored again and wake every card
// and minimap node that listens to the library's options.
const nodeTypes = { text: TextCard, file: FileCard, link: LinkCard, group: GroupCard };
const edgeTypes = { canvasArrow: CanvasArrowEdge };
const FIT_ON_OPEN = { padding: 0.1 };
const EDGE_OPTIONS = { type: 'canvasArrow' };
const PRO_OPTIONS = { hideAttribution: true };
// Read at each use: a change of the motion setting applies to the next move.
const fitViewOptions = () => ({ padding: 0.1, duration: motionDuration(300) });
const zoomOptions = () => ({ duration: motionDuration(200) });
const MENU_RIGHT_MARGIN = 220;
const MENU_BOTTOM_MARGIN = 400;
const DELETE_KEYS = ['Backspace', 'Delete'];
const SNAP: [number, number] = [20, 20];

type Menu =
  | { kind: 'pane'; screen: Point; plane: Point }
  | { kind: 'node'; screen: Point; plane: Point; id: string; cardKind: CardKind }
  | { kind: 'edge'; screen: Point; id: string };

type Picker = { target: ColorTarget; at: Point; clearable: boolean };

/** The canvas that last took a pointer press: it answers keys and the add-card request. */
let activeBoard: object | null = null;

function isTyping(element: Element | null): boolean {
  if (!element) return false;
  return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement || (element as HTMLElement).isContentEditable;
}

/** Only changes of what the file holds are saved; selecting and measuring are not. */
function changesContent(change: NodeChange<CanvasCard> | EdgeChange<CanvasArrow>): boolean {
  if (change.type === 'select') return false;
  if (change.type === 'dimensions') return change.resizing === true || change.setAttributes !== undefined;
  return true;
}

function menuPlace(point: Point): Point {
  return {
    x: Math.min(point.x, window.innerWidth - MENU_RIGHT_MARGIN),
    y: Math.min(point.y, window.innerHeight - MENU_BOTTOM_MARGIN),
  };
}

export function CanvasBoard({ session, dark }: { session: CanvasSession; dark: boolean }) {
  const nodes = useStore(session.store, (s) => s.nodes);
  const edges = useStore(session.store, (s) => s.edges);
  const canUndo = useStore(session.store, (s) => s.canUndo);
  const canRedo = useStore(session.store, (s) => s.canRedo);
  const narrow = useMediaQuery(MOBILE_WIDTH_QUERY);
  // Zoomed in, few cards show and each draws its Markdown: only those are made. Zoomed out,
  // cards draw an outline and most of the plane shows: all of them stay made, as making and
  // dropping cards at the edges on every frame of a pan costs far more than drawing outlines.
  const farAway = useFarAway();
  const flow = useReactFlow<CanvasCard, CanvasArrow>();
  const root = useRef<HTMLDivElement>(null);
  const identity = useRef({});
  const clipboard = useRef<CanvasClipboard | null>(null);
  const [minimap, setMinimap] = useState(true);
  const [grid, setGrid] = useState(true);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [picker, setPicker] = useState<Picker | null>(null);
  const viewPlaced = useRef(false);
  const isViewPlaced = useCallback(() => viewPlaced.current, []);
  const drawn = useGradualReveal(nodes, edges, isViewPlaced);
  // Fitted once, when the canvas opens with cards; later additions keep the view.
  const [fitOnOpen] = useState(() => nodes.length > 0);
  const [drawnGradually] = useState(() => drawn.revealing);

  useEffect(() => {
    if (!drawnGradually) return;
    // Asked for here, as the cards waiting to be drawn count for the fit (they will show),
    // and a fit asked for through the props waits for a card to be drawn first.
    const shown = session.graph.nodes.filter((card) => card.hidden !== true);
    void flow.fitView({ ...FIT_ON_OPEN, includeHiddenNodes: true, nodes: shown }).finally(() => (viewPlaced.current = true));
  }, [drawnGradually, flow, session]);

  useEffect(() => {
    const self = identity.current;
    activeBoard ??= self;
    return () => {
      if (activeBoard === self) activeBoard = null;
    };
  }, []);

  const onNodesChange: OnNodesChange<CanvasCard> = useCallback(
    (changes) => {
      const changed = changes.toArray().some(changesContent);
      session.setGraph({ ...session.graph, nodes: changes.applyTo(session.graph.nodes) }, changed);
    },
    [session],
  );
  const onEdgesChange: OnEdgesChange<CanvasArrow> = useCallback(
    (changes) => {
      const changed = changes.toArray().some(changesContent);
      session.setGraph({ ...session.graph, edges: changes.applyTo(session.graph.edges) }, changed);
    },
    [session],
  );

  const onConnect = useCallback(
    (connection: Connection) => {
      const next = connect(session.graph, connection);
      if (next) session.edit(() => next);
    },
    [session],
  );

  /** The plane point at the middle of the canvas area. */
  const centreOfArea = useCallback((): Point => {
    const box = root.current?.getBoundingClientRect();
    if (!box) return { x: 0, y: 0 };
    return flow.screenToFlowPosition({ x: box.left + box.width / 2, y: box.top + box.height / 2 });
  }, [flow]);
  const centreOfWindow = useCallback(
    (): Point => flow.screenToFlowPosition({ x: window.innerWidth / 2, y: window.innerHeight / 2 }),
    [flow],
  );

  const add = useCallback(
    (kind: CardKind, point: Point, centred: boolean, fields: Partial<CanvasCard['data']> = {}) => {
      if (narrow) return;
      session.edit((graph) => {
        const card = makeCard(session.ids.next(), kind, newCardCorner(point, CARD_SIZES[kind], centred), fields);
        return addCard(selectAll(graph, false), { ...card, selected: true });
      });
    },
    [narrow, session],
  );

  useEffect(
    () =>
      eventBus.on('add-canvas-text-node', () => {
        if (activeBoard === identity.current) add('text', centreOfArea(), false);
      }),
    [add, centreOfArea],
  );

  const copy = useCallback(() => {
    const copied = copySelection(session.graph);
    if (copied) clipboard.current = copied;
  }, [session]);
  const paste = useCallback(() => {
    const copied = clipboard.current;
    if (!copied || narrow) return;
    copied.pasteCount += 1;
    session.edit((graph) => pasteCopies(graph, copied, copied.pasteCount, session.ids));
  }, [narrow, session]);

  const fitView = useCallback(() => void flow.fitView(fitViewOptions()), [flow]);
  const zoomToSelection = useCallback(() => {
    const chosen = session.graph.nodes.filter((n) => n.selected);
    if (chosen.length === 0) return;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const card of chosen) {
      const at = flow.getInternalNode(card.id)?.internals.positionAbsolute ?? card.position;
      const width = card.measured?.width ?? card.width ?? 200;
      const height = card.measured?.height ?? card.height ?? 100;
      minX = Math.min(minX, at.x);
      minY = Math.min(minY, at.y);
      maxX = Math.max(maxX, at.x + width);
      maxY = Math.max(maxY, at.y + height);
    }
    void flow.fitBounds({ x: minX - 50, y: minY - 50, width: maxX - minX + 100, height: maxY - minY + 100 }, fitViewOptions());
  }, [flow, session]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (activeBoard !== identity.current || event.defaultPrevented) return;
      const command = event.metaKey || event.ctrlKey;
      const key = event.key.toLowerCase();
      if (command && key === 's') {
        event.preventDefault();
        void session.saveNow();
        return;
      }
      if (isTyping(document.activeElement)) return;
      const act = (run: () => void) => {
        event.preventDefault();
        run();
      };
      if (command && key === 'z' && !event.shiftKey) return act(() => session.undo());
      if (command && ((key === 'z' && event.shiftKey) || key === 'y')) return act(() => session.redo());
      if (narrow) return;
      if (command && key === 'a') return act(() => session.setGraph(selectAll(session.graph), false));
      if (command && key === 'c') return act(copy);
      if (command && key === 'v') return act(paste);
      if (command && key === 'd') {
        return act(() => {
          copy();
          if (clipboard.current) clipboard.current.pasteCount = 0;
          paste();
        });
      }
      if (!command && event.shiftKey && event.code === 'Digit1') return act(fitView);
      if (!command && event.shiftKey && event.code === 'Digit2') return act(zoomToSelection);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [copy, fitView, narrow, paste, session, zoomToSelection]);

  useEffect(() => {
    if (!menu) return;
    const close = (event: Event) => {
      if (event instanceof KeyboardEvent && event.key !== 'Escape') return;
      if (event instanceof PointerEvent && (event.target as Element).closest?.('.canvas-menu')) return;
      setMenu(null);
    };
    document.addEventListener('pointerdown', close, true);
    document.addEventListener('keydown', close);
    return () => {
      document.removeEventListener('pointerdown', close, true);
      document.removeEventListener('keydown', close);
    };
  }, [menu]);

  const openColorPicker = useCallback((target: ColorTarget, at: Point, clearable: boolean) => setPicker({ target, at, clearable }), []);
  const environment = useMemo<CanvasEnvironment>(() => ({ session, narrow, openColorPicker }), [session, narrow, openColorPicker]);

  const chooseColor = (color: string | undefined) => {
    if (!picker) return;
    const { target } = picker;
    session.edit((graph) => (target.kind === 'card' ? setCardColor(graph, target.id, color) : setArrowColor(graph, target.id, color)));
    setPicker(null);
  };
  const currentColor = picker
    ? picker.target.kind === 'card'
      ? nodes.find((n) => n.id === picker.target.id)?.data.color
      : edges.find((e) => e.id === picker.target.id)?.data?.color
    : undefined;

  const onPaneDoubleClick = (event: ReactMouseEvent) => {
    const target = event.target as Element;
    if (narrow || !target.classList.contains('react-flow__pane')) return;
    add('text', flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }), false);
  };

  const onDrop = (event: DragEvent) => {
    const payload = readDragPayload(event.dataTransfer);
    if (!payload) return;
    event.preventDefault();
    if (payload.type !== 'file') return;
    add('file', flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }), false, { file: payload.id });
  };

  // While the plane moves, its drawing is kept as one picture that is only shifted, not drawn
  // again for each frame; afterwards it is drawn afresh at the zoom reached, sharp. Set on the
  // element directly: a render of the board per gesture would cost more than it saves.
  const onMoveStart = useCallback(() => root.current?.classList.add('is-moving'), []);
  const onMoveEnd = useCallback(() => root.current?.classList.remove('is-moving'), []);
  const onNodeDragStart = useCallback(() => session.snapshot(), [session]);
  const onNodeDragStop = useCallback(
    (_event: unknown, _node: CanvasCard, dragged: CanvasCard[]) =>
      session.setGraph(regroupDropped(session.graph, dragged.map((n) => n.id))),
    [session],
  );
  const onBeforeDelete = useCallback(async () => {
    session.snapshot();
    return true;
  }, [session]);
  const closeMenu = useCallback(() => setMenu(null), []);
  const onPaneContextMenu = useCallback(
    (event: ReactMouseEvent | MouseEvent) => {
      event.preventDefault();
      if (narrow) return;
      setMenu({ kind: 'pane', screen: menuPlace({ x: event.clientX, y: event.clientY }), plane: flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }) });
    },
    [narrow, flow],
  );
  const onNodeContextMenu = useCallback(
    (event: ReactMouseEvent, node: CanvasCard) => {
      event.preventDefault();
      if (narrow) return;
      setMenu({
        kind: 'node',
        screen: menuPlace({ x: event.clientX, y: event.clientY }),
        plane: flow.screenToFlowPosition({ x: event.clientX, y: event.clientY }),
        id: node.id,
        cardKind: node.type ?? 'text',
      });
    },
    [narrow, flow],
  );
  const onEdgeContextMenu = useCallback(
    (event: ReactMouseEvent, edge: CanvasArrow) => {
      event.preventDefault();
      if (narrow) return;
      setMenu({ kind: 'edge', screen: menuPlace(arrowMiddle(edge.id) ?? { x: event.clientX, y: event.clientY }), id: edge.id });
    },
    [narrow],
  );
  const onEdgeDoubleClick = useCallback((_event: ReactMouseEvent, edge: CanvasArrow) => editArrowLabel(edge.id), []);
  const minimapColor = useCallback(
    (node: CanvasCard) => node.data.resolvedColor ?? (dark ? '#3D342F' : '#DADFE8'),
    [dark],
  );

  const menuAction = (run: () => void) => () => {
    run();
    setMenu(null);
  };

  return (
    <CanvasContext.Provider value={environment}>
      <div
        ref={root}
        className={`canvas-board ${narrow ? 'is-narrow' : ''} ${farAway ? 'is-far' : ''}`}
        data-region="canvas"
        data-file-id={session.fileId}
        onPointerDownCapture={() => (activeBoard = identity.current)}
        onDoubleClick={onPaneDoubleClick}
        onDragOver={(event) => {
          if (!narrow && event.dataTransfer.types.includes('application/x-mirel-entry')) event.preventDefault();
        }}
        onDrop={narrow ? undefined : onDrop}
      >
        <ReactFlow<CanvasCard, CanvasArrow>
          nodes={drawn.nodes}
          edges={drawn.edges}
          nodeTypes={nodeTypes}
          edgeTypes={edgeTypes}
          onNodesChange={onNodesChange}
          onEdgesChange={onEdgesChange}
          onConnect={onConnect}
          onNodeDragStart={onNodeDragStart}
          onNodeDragStop={onNodeDragStop}
          onBeforeDelete={onBeforeDelete}
          onPaneClick={closeMenu}
          onPaneContextMenu={onPaneContextMenu}
          onNodeContextMenu={onNodeContextMenu}
          onEdgeContextMenu={onEdgeContextMenu}
          onEdgeDoubleClick={onEdgeDoubleClick}
          onMoveStart={onMoveStart}
          onMoveEnd={onMoveEnd}
          forceColorMode={dark ? 'dark' : 'light'}
          minZoom={0.1}
          maxZoom={4}
          fitView={fitOnOpen && !drawnGradually}
          fitViewOptions={FIT_ON_OPEN}
          snapToGrid={grid}
          snapGrid={SNAP}
          connectionMode={ConnectionMode.Loose}
          deleteKeyCode={narrow ? null : DELETE_KEYS}
          multiSelectionKeyCode="Meta"
          zoomOnDoubleClick={false}
          panOnScroll={!narrow}
          onlyRenderVisibleElements={!farAway || drawn.revealing}
          nodesDraggable={!narrow}
          nodesConnectable={!narrow}
          elementsSelectable={!narrow}
          defaultEdgeOptions={EDGE_OPTIONS}
          proOptions={PRO_OPTIONS}
        >
          {grid && <CanvasDots gap={20} size={1.5} color={dark ? '#4a3f3a' : '#c8c8c8'} />}
          {!narrow && <Controls showInteractive={false} />}
          {minimap && (
            <MiniMap
              pannable
              zoomable
              nodeColor={minimapColor}
              maskColor={dark ? 'rgba(26, 22, 20, 0.7)' : 'rgba(250, 250, 250, 0.7)'}
            />
          )}
        </ReactFlow>
        {!narrow && (
          <CanvasToolbar
            canUndo={canUndo}
            canRedo={canRedo}
            minimap={minimap}
            grid={grid}
            onUndo={() => session.undo()}
            onRedo={() => session.redo()}
            onAddText={() => add('text', centreOfWindow(), true)}
            onAddLink={(url) => add('link', centreOfWindow(), true, { url })}
            onAddGroup={() => add('group', centreOfWindow(), true)}
            onZoomIn={() => void flow.zoomIn(zoomOptions())}
            onZoomOut={() => void flow.zoomOut(zoomOptions())}
            onFitView={fitView}
            onToggleMinimap={() => setMinimap((on) => !on)}
            onToggleGrid={() => setGrid((on) => !on)}
          />
        )}
        {nodes.length === 0 && (
          <div className="canvas-empty" aria-hidden>
            <div className="canvas-empty__icon">▦</div>
            <div className="canvas-empty__title">{messages.CANVAS_EMPTY_TITLE}</div>
            <div className="canvas-empty__subtitle">{messages.CANVAS_EMPTY_SUBTITLE}</div>
          </div>
        )}
        {menu && (
          <div className="canvas-menu" role="menu" style={{ left: menu.screen.x, top: menu.screen.y }}>
            {menu.kind === 'pane' && (
              <>
                <MenuItem label={messages.CANVAS_CTX_UNDO} disabled={!canUndo} onClick={menuAction(() => session.undo())} />
                <MenuItem label={messages.CANVAS_CTX_REDO} disabled={!canRedo} onClick={menuAction(() => session.redo())} />
                <hr />
                <MenuItem label={messages.CANVAS_CTX_ADD_TEXT} onClick={menuAction(() => add('text', menu.plane, true))} />
                <MenuItem label={messages.CANVAS_CTX_ADD_LINK} onClick={menuAction(() => add('link', menu.plane, true))} />
                <MenuItem label={messages.CANVAS_CTX_ADD_GROUP} onClick={menuAction(() => add('group', menu.plane, true))} />
                <hr />
                <MenuItem label={messages.CANVAS_CTX_PASTE} disabled={clipboard.current === null} onClick={menuAction(paste)} />
                <MenuItem label={messages.CANVAS_CTX_SELECT_ALL} onClick={menuAction(() => session.setGraph(selectAll(session.graph), false))} />
              </>
            )}
            {menu.kind === 'node' && (
              <>
                {menu.cardKind === 'text' && <MenuItem label={messages.CANVAS_CTX_EDIT} onClick={menuAction(() => {})} />}
                <MenuItem
                  label={messages.CANVAS_CTX_COLOR}
                  onClick={menuAction(() => setPicker({ target: { kind: 'card', id: menu.id }, at: menu.screen, clearable: false }))}
                />
                <MenuItem label={messages.CANVAS_CTX_DUPLICATE} onClick={menuAction(() => session.edit((graph) => duplicateOne(graph, menu.id, session)))} />
                <hr />
                <MenuItem label={messages.CANVAS_CTX_BRING_FRONT} onClick={menuAction(() => session.edit((graph) => bringToFront(graph, menu.id)))} />
                <MenuItem label={messages.CANVAS_CTX_SEND_BACK} onClick={menuAction(() => session.edit((graph) => sendToBack(graph, menu.id)))} />
                <hr />
                <MenuItem label={messages.CANVAS_CTX_DELETE} onClick={menuAction(() => session.edit((graph) => removeItems(graph, new Set([menu.id]))))} />
              </>
            )}
            {menu.kind === 'edge' && (
              <>
                <MenuItem
                  label={canvasTexts.editLabel}
                  onClick={menuAction(() => editArrowLabel(menu.id))}
                />
                <MenuItem
                  label={canvasTexts.edgeColor}
                  onClick={menuAction(() => setPicker({ target: { kind: 'arrow', id: menu.id }, at: menu.screen, clearable: true }))}
                />
                <MenuItem label={canvasTexts.reverseDirection} onClick={menuAction(() => session.edit((graph) => reverseArrow(graph, menu.id)))} />
                <hr />
                <MenuItem label={canvasTexts.deleteEdge} onClick={menuAction(() => session.edit((graph) => removeItems(graph, new Set(), new Set([menu.id]))))} />
              </>
            )}
          </div>
        )}
        {picker && (
          <ColorPicker at={picker.at} current={currentColor} clearable={picker.clearable} onChoose={chooseColor} onClose={() => setPicker(null)} />
        )}
      </div>
    </CanvasContext.Provider>
  );
}

/** The middle of an arrow on screen, from its drawn path. */
function arrowMiddle(id: string): Point | null {
  const path = document.querySelector<SVGPathElement>(`[data-testid="rf__edge-${CSS.escape(id)}"] path.canvas-arrow`);
  if (!path) return null;
  const middle = path.getPointAtLength(path.getTotalLength() / 2);
  const matrix = path.getScreenCTM();
  if (!matrix) return null;
  const at = middle.matrixTransform(matrix);
  return { x: at.x, y: at.y };
}

/** One card copied 40 pixels right and down, outside any group, selected alone. */
function duplicateOne(graph: CanvasGraph, id: string, session: CanvasSession): CanvasGraph {
  const only = { ...graph, nodes: graph.nodes.map((n) => ({ ...n, selected: n.id === id })) };
  const copied = copySelection(only);
  return copied ? pasteCopies(graph, { ...copied, arrows: [] }, 1, session.ids) : graph;
}

function MenuItem({ label, onClick, disabled }: { label: string; onClick(): void; disabled?: boolean }) {
  return (
    <button type="button" role="menuitem" className="canvas-menu__item" disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}
