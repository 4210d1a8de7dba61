// Mermaid diagrams in the web app, end to end in Debian's Chromium under the deployment's
// content policy: drawn in place, errors shown in place, edited through their source, redrawn
// in the dark theme and opened full screen, with nothing the policy refuses ever tried.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { messages } from '../../ui/shell/messages';
import { PREFERENCES_KEY, saveScreenshot, useShellHarness, type ShellPage } from './shellHarness';

const harness = useShellHarness();

const FLOWCHART = ['```mermaid', 'graph TD', '  A[Write the note] --> B{Diagram?}', '  B -->|yes| C[Draw it]', '  B -->|no| D[Plain text]', '```'];
const SEQUENCE = ['```Mermaid ', 'sequenceDiagram', '  Alice->>Bob: Hello', '  Bob-->>Alice: Hi', '```'];
const BROKEN = ['```mermaid', 'graph TD', '  A -->', '```'];
// A one-pixel PNG, embedded.
const PIXEL =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

const NOTE = ['# Diagrams', '', ...FLOWCHART, '', 'Between the diagrams.', '', ...SEQUENCE, '', ...BROKEN, '', `![A pixel](${PIXEL})`, '', 'The end.', ''].join('\n');

declare global {
  interface Window {
    __policyViolations: string[];
  }
}

/** Records every refusal of the content policy from the page's first script on. */
function recordPolicyViolations() {
  window.__policyViolations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__policyViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
}

/** The note open in the app (light theme unless `theme` says otherwise), policy refusals recorded. */
async function openNote(theme: 'light' | 'dark' = 'light'): Promise<ShellPage> {
  const shell = await harness().fresh(
    { 'Diagrams.md': NOTE },
    { storage: { [PREFERENCES_KEY]: JSON.stringify({ state: { theme }, version: 0 }) } },
  );
  await shell.page.addInitScript(recordPolicyViolations);
  await shell.page.reload();
  await shell.page.locator('[data-layout]').waitFor();
  await shell.openFolder();
  await shell.row('Diagrams').click();
  await shell.page.locator('.note-editor .cm-content').waitFor();
  return shell;
}

const widgets = (page: Page) => page.locator('.note-editor .cm-lp-mermaid-widget');
const drawing = (widget: Locator) => widget.locator('.cm-lp-mermaid-svg > svg');

/** The fill of the diagram's first node shape, as its lightness 0–255. */
async function nodeLightness(widget: Locator): Promise<number> {
  const fill = await widget
    .locator('.cm-lp-mermaid-svg .node rect, .cm-lp-mermaid-svg .node polygon')
    .first()
    .evaluate((shape) => getComputedStyle(shape).fill);
  const [r, g, b] = fill.match(/\d+/g)!.map(Number);
  return (Math.max(r, g, b) + Math.min(r, g, b)) / 2;
}

async function expectNoPolicyViolation(shell: ShellPage): Promise<void> {
  expect(await shell.page.evaluate(() => window.__policyViolations)).toEqual([]);
  expect(shell.problems).toEqual([]);
}

const LINKED = ['```mermaid', 'graph LR', '  A[Docs] --> B[Mail]', '  click A "https://docs.example.test/away" "Docs"', '  click B "mailto:team@example.test"', '```'];

/** A note whose diagram links its boxes, open in the app; outside pages answered by a stub. */
async function openLinkedNote(): Promise<ShellPage> {
  const shell = await harness().fresh({ 'Linked.md': ['# Linked', '', ...LINKED, ''].join('\n') });
  await shell.page.context().route('https://docs.example.test/**', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<title>away</title>' }),
  );
  await shell.openFolder();
  await shell.row('Linked').click();
  await drawing(widgets(shell.page).first()).waitFor();
  return shell;
}

describe('links in a diagram', () => {
  it.each([
    ['in the note', async (page: Page) => widgets(page).first().locator('.cm-lp-mermaid-svg')],
    [
      'full screen',
      async (page: Page) => {
        const widget = widgets(page).first();
        await widget.hover();
        await widget.getByRole('button', { name: 'Fullscreen', exact: true }).click();
        const overlay = page.locator('.mermaid-fs-overlay');
        await overlay.locator('.mermaid-fs-svg-wrapper > svg').waitFor();
        return overlay;
      },
    ],
  ])('leave through the link opener %s: the app stays where it is', async (_where, drawnIn) => {
    const shell = await openLinkedNote();
    const { page } = shell;
    const address = page.url();
    const area = await drawnIn(page);
    const link = area.locator('a', { hasText: 'Docs' });
    expect(await link.count()).toBe(1);

    const opened = page.context().waitForEvent('page');
    await link.click();
    const away = await opened;
    await away.waitForLoadState();
    expect(away.url()).toBe('https://docs.example.test/away');
    // The opener gives the outside page no handle on the app.
    expect(await away.evaluate(() => window.opener)).toBeNull();
    await away.close();

    expect(page.url()).toBe(address);
    expect(await page.locator('[data-layout]').count()).toBe(1);
    expect((await shell.disk())['Linked.md']).toContain('click A');
    expect(shell.problems).toEqual([]);
  });
});

describe('diagrams in a note', () => {
  it('draws each diagram in place, shows a broken one\'s error with "Edit" in sight, and nothing breaks the policy', async () => {
    const shell = await openNote();
    const { page } = shell;
    const [flowchart, sequence, broken] = [0, 1, 2].map((i) => widgets(page).nth(i));
    await drawing(flowchart).waitFor();
    await drawing(sequence).waitFor();
    expect(await widgets(page).count()).toBe(3);
    expect(await flowchart.locator('.cm-lp-mermaid-svg').innerText()).toContain('Write the note');
    expect(await sequence.locator('.cm-lp-mermaid-svg').innerText()).toContain('Alice');
    // The drawing has a real size on the page.
    const box = await drawing(flowchart).boundingBox();
    expect(box!.width).toBeGreaterThan(100);
    expect(box!.height).toBeGreaterThan(100);

    await broken.locator('.cm-lp-mermaid-error-title', { hasText: 'Syntax error in diagram' }).waitFor();
    expect(await broken.locator('.cm-lp-mermaid-error-message').innerText()).toMatch(/\S/);
    // The buttons of a broken diagram show without hovering; those of a drawn one do not.
    await page.mouse.move(5, 5);
    await expect.poll(() => broken.getByRole('button', { name: 'Edit', exact: true }).evaluate((b) => getComputedStyle(b.parentElement!).opacity)).toBe('1');
    expect(await flowchart.locator('.cm-lp-mermaid-btn-group').evaluate((g) => getComputedStyle(g).opacity)).toBe('0');
    // The engine's temporary elements are gone.
    expect(await page.locator('body > div[id^="dmermaid-"]').count()).toBe(0);

    await saveScreenshot(page, 'diagrams-light');
    await broken.scrollIntoViewIfNeeded();
    await saveScreenshot(page, 'diagrams-error');
    await expectNoPolicyViolation(shell);
  });

  it('"Edit" shows the source; typed changes are drawn after "View" and saved to the note', async () => {
    const shell = await openNote();
    const { page } = shell;
    const flowchart = widgets(page).first();
    await drawing(flowchart).waitFor();

    await flowchart.hover();
    await flowchart.getByRole('button', { name: 'Edit', exact: true }).click();
    const view = page.getByRole('button', { name: 'View', exact: true });
    await view.waitFor();
    expect(await widgets(page).count()).toBe(2);
    const sourceLine = page.locator('.note-editor .cm-line', { hasText: 'B -->|no| D[Plain text]' });
    await sourceLine.click();
    await page.keyboard.press('End');
    await page.keyboard.type('\n  D --> E[Typed in the source]');
    await saveScreenshot(page, 'diagrams-source');

    await view.click();
    await page.locator('.note-editor .cm-lp-mermaid-svg', { hasText: 'Typed in the source' }).waitFor();
    expect(await widgets(page).count()).toBe(3);
    await shell.waitForDisk((tree) => (tree['Diagrams.md'] as string).includes('  D --> E[Typed in the source]\n```'), true);
    await expectNoPolicyViolation(shell);
  });

  it('switching the application to the dark theme draws every diagram again in the dark theme', async () => {
    const shell = await openNote('light');
    const { page } = shell;
    const flowchart = widgets(page).first();
    await drawing(flowchart).waitFor();
    const light = await nodeLightness(flowchart);

    await page.getByRole('button', { name: messages.SIDEBAR_SETTINGS, exact: true }).click();
    await page.getByRole('button', { name: messages.THEME_TOGGLE_DARK, exact: true }).click();
    expect(await shell.theme()).toBe('dark');
    await expect.poll(() => nodeLightness(widgets(page).first()), { timeout: 10_000 }).toBeLessThan(light - 100);
    await drawing(widgets(page).nth(1)).waitFor();
    await saveScreenshot(page, 'diagrams-dark');
    await expectNoPolicyViolation(shell);
  });

  it("keeps the engine's limits: too many edges or too much text is reported in the widget and the note stays editable", async () => {
    const edges = Array.from({ length: 600 }, (_, i) => `  N${i} --> N${i + 1}`);
    const note = [
      ['```mermaid', 'graph LR', ...edges, '```'].join('\n'),
      ['```mermaid', 'graph TD', `  A["${'word '.repeat(12_000)}"] --> B`, '```'].join('\n'),
      'Typed below:',
      '',
    ].join('\n\n');
    const shell = await harness().fresh({ 'Huge.md': note });
    const { page } = shell;
    await shell.openFolder();
    await shell.row('Huge').click();
    const [tooManyEdges, tooLong] = [0, 1].map((i) => widgets(page).nth(i));
    await tooManyEdges.locator('.cm-lp-mermaid-error-title', { hasText: 'Syntax error in diagram' }).waitFor({ timeout: 30_000 });
    expect(await tooManyEdges.locator('.cm-lp-mermaid-error-message').innerText()).toContain('Edge limit exceeded');
    await tooLong.locator('.cm-lp-mermaid-svg', { hasText: 'Maximum text size in diagram exceeded' }).waitFor({ timeout: 30_000 });

    await page.locator('.note-editor .cm-line', { hasText: 'Typed below:' }).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('still editable');
    await shell.waitForDisk((tree) => (tree['Huge.md'] as string).endsWith('Typed below:\n\nstill editable'), true);
    expect(shell.problems).toEqual([]);
  });

  it('opens a diagram and a picture full screen, zooms with the wheel and closes with Escape', async () => {
    const shell = await openNote();
    const { page } = shell;
    const flowchart = widgets(page).first();
    await drawing(flowchart).waitFor();

    await flowchart.hover();
    await flowchart.getByRole('button', { name: 'Fullscreen', exact: true }).click();
    const overlay = page.locator('.mermaid-fs-overlay');
    await overlay.locator('.mermaid-fs-svg-wrapper > svg').waitFor();
    expect(await overlay.innerText()).toContain('Write the note');
    await expect.poll(() => overlay.evaluate((o) => getComputedStyle(o).zIndex)).toBe('9999');
    const wrapper = overlay.locator('.mermaid-fs-svg-wrapper');
    const before = (await wrapper.boundingBox())!;
    await page.mouse.move(before.x + before.width / 2, before.y + before.height / 2);
    await page.mouse.wheel(0, -100);
    await expect.poll(async () => (await wrapper.boundingBox())!.width).toBeGreaterThan(before.width * 1.05);
    await saveScreenshot(page, 'diagrams-fullscreen');
    await page.keyboard.press('Escape');
    await overlay.waitFor({ state: 'detached' });

    // Escape closed only the viewer: the note is unchanged and the editor still there.
    expect((await shell.disk())['Diagrams.md']).toBe(NOTE);
    const picture = page.locator('.note-editor .cm-lp-image-wrapper');
    await picture.scrollIntoViewIfNeeded();
    await picture.hover();
    await picture.locator('.cm-lp-image-fullscreen-btn').click();
    const imageOverlay = page.locator('.img-fs-overlay');
    await imageOverlay.locator('img.img-fs-img').waitFor();
    expect(await imageOverlay.locator('img.img-fs-img').getAttribute('alt')).toBe('A pixel');
    await imageOverlay.getByRole('button', { name: 'Close (Esc)' }).click();
    await imageOverlay.waitFor({ state: 'detached' });
    await expectNoPolicyViolation(shell);
  });
});
