// Headers of the web deployment: the desktop window's content policy plus the
// framing and referrer rules a public web host needs. Emitted as a Netlify-style
// "_headers" file and read by scripts/serve-web.mjs.
import { readFileSync } from 'node:fs';

type Directive = [name: string, sources: string[]];

const policyTable: Directive[] = JSON.parse(
  readFileSync(new URL('../host/core/content_security_policy.json', import.meta.url), 'utf8'),
);

export function webContentPolicy(): string {
  return [...policyTable, ['frame-ancestors', ["'self'"]] as Directive]
    .map(([name, sources]) => `${name} ${sources.join(' ')}`)
    .join('; ');
}

export function webHeadersFile(): string {
  const common = [
    `Content-Security-Policy: ${webContentPolicy()}`,
    'X-Frame-Options: SAMEORIGIN',
    'X-Content-Type-Options: nosniff',
    'Referrer-Policy: strict-origin-when-cross-origin',
    'Permissions-Policy: camera=(), microphone=(), geolocation=()',
  ];
  return [
    '/*',
    ...common.map((h) => `  ${h}`),
    '/assets/*',
    '  Cache-Control: public, max-age=31536000, immutable',
    '',
  ].join('\n');
}
