// Accessibility checks of a page with axe-core: the WCAG 2.x A and AA rules, run on what the
// page shows at that moment, and the landmark rules, which let a screen-reader user jump
// between the window's parts. A serious or critical violation of the first, any violation of
// the second, fails the check, listed rule by rule with the elements it was found on.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import type { AxeResults, ImpactValue, Result, RunOptions } from 'axe-core';

const require = createRequire(import.meta.url);

let source: string | undefined;
/** axe-core's browser bundle, read once from node_modules. */
function axeSource(): string {
  source ??= readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  return source;
}

const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
const FAILING: ReadonlySet<ImpactValue> = new Set<ImpactValue>(['serious', 'critical']);
const LANDMARK_RULES = [
  'landmark-unique',
  'landmark-complementary-is-top-level',
  'landmark-main-is-top-level',
  'landmark-no-duplicate-main',
  'landmark-banner-is-top-level',
  'landmark-contentinfo-is-top-level',
];

export interface AxeCheckOptions {
  /** Only this part of the page is checked (a CSS selector); the whole document otherwise. */
  include?: string;
  /** Parts of the page left out of the check (CSS selectors). */
  exclude?: string[];
}

/**
 * Loads axe-core into the page unless it is there already. The app's content policy allows no
 * inline script and no eval, so the bundle goes in through the DevTools protocol, which the
 * policy does not govern.
 */
async function inject(page: Page): Promise<void> {
  if (await page.evaluate(() => 'axe' in window)) return;
  const session = await page.context().newCDPSession(page);
  try {
    const { exceptionDetails } = await session.send('Runtime.evaluate', { expression: axeSource() });
    if (exceptionDetails) throw new Error(`axe-core did not load: ${exceptionDetails.text}`);
  } finally {
    await session.detach();
  }
}

/** One line per element of a violation: its selector and what axe says is wrong there. */
export function describeViolations(violations: Result[]): string {
  return violations
    .map((violation) => {
      const nodes = violation.nodes.map((node) => {
        const summary = (node.failureSummary ?? '').replace(/\s+/g, ' ').trim();
        return `    ${node.target.join(' ')}: ${summary}`;
      });
      return `  [${violation.impact}] ${violation.id}: ${violation.help}\n${nodes.join('\n')}`;
    })
    .join('\n');
}

type AxeRun = (context: unknown, options: RunOptions) => Promise<AxeResults>;

async function run(page: Page, options: AxeCheckOptions, runOnly: RunOptions['runOnly']): Promise<Result[]> {
  const context = { include: options.include ? [options.include] : [['html']], exclude: (options.exclude ?? []).map((s) => [s]) };
  const runOptions: RunOptions = { runOnly, resultTypes: ['violations'] };
  const results = await page.evaluate(
    ([context, runOptions]) => (window as unknown as { axe: { run: AxeRun } }).axe.run(context, runOptions),
    [context, runOptions] as const,
  );
  return results.violations;
}

/**
 * Waits for the animations and transitions under way to end (endless ones, spinners, aside):
 * colours read halfway through a dialog's fade-in are not the ones it settles on.
 */
async function settleAnimations(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
}

/** The violations that fail a check: serious and critical WCAG 2.x A/AA ones, and any of the landmark rules. */
export async function axeViolations(page: Page, options: AxeCheckOptions = {}): Promise<Result[]> {
  await inject(page);
  await settleAnimations(page);
  const wcag = await run(page, options, { type: 'tag', values: WCAG_TAGS });
  const landmarks = await run(page, options, { type: 'rule', values: LANDMARK_RULES });
  return [...wcag.filter((violation) => violation.impact != null && FAILING.has(violation.impact)), ...landmarks];
}

/** Fails with every serious or critical violation listed, naming the screen that was checked. */
export async function expectAccessible(page: Page, screen: string, options: AxeCheckOptions = {}): Promise<void> {
  const violations = await axeViolations(page, options);
  if (violations.length > 0) {
    throw new Error(`accessibility violations on ${screen}:\n${describeViolations(violations)}`);
  }
}
