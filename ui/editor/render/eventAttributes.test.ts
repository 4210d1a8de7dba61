// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { withoutEventAttributes } from './eventAttributes';

/** Every attribute name of every element `markup` parses into, as a browser parses it. */
function attributeNames(markup: string): string[] {
  const body = new DOMParser().parseFromString(`<!doctype html><body>${markup}`, 'text/html').body;
  return [...body.querySelectorAll('*')].flatMap((element) => [...element.attributes].map((attribute) => attribute.name));
}

describe('event attributes renamed before parsing', () => {
  it.each([
    ['quoted', '<img src="a.png" onerror="alert(1)">', '<img src="a.png" x-onerror="alert(1)">'],
    ['unquoted and in capitals', '<b ONCLICK=go()>b</b>', '<b x-ONCLICK=go()>b</b>'],
    ['after a slash', '<img/onerror=alert(1)>', '<img/x-onerror=alert(1)>'],
    ['straight after a quoted value', `<img src='a'onerror='x'>`, `<img src='a'x-onerror='x'>`],
    ['across lines and tabs', '<svg\n\tonload\n=\n"x"></svg>', '<svg\n\tx-onload\n=\n"x"></svg>'],
    ['several on one tag', '<a onmouseover=a onfocus="b">', '<a x-onmouseover=a x-onfocus="b">'],
    ['in a tag that is never closed', '<img src=x onerror=alert(1)', '<img src=x x-onerror=alert(1)'],
    ['beyond a raw-text element read as text', '<title><a title="</title><img onerror=x>">', '<title><a title="</title><img x-onerror=x>">'],
    ['after a comment closed at once', '<!--><b onclick=x>', '<!--><b x-onclick=x>'],
    ['in raw text that SVG reads as markup', '<svg><style><img onerror=x></style></svg>', '<svg><style><img x-onerror=x></style></svg>'],
  ])('%s', (_case, markup, expected) => {
    expect(withoutEventAttributes(markup)).toBe(expected);
    expect(attributeNames(withoutEventAttributes(markup)).filter((name) => /^on/i.test(name))).toEqual([]);
  });

  it.each([
    ['text', '<p>turn on=off and onerror=1 here</p>'],
    ['escaped markup', '<p>&lt;img onerror=x&gt;</p>'],
    ['attribute values', '<a title="x onclick=y" href=\'a onload=b\'>z</a>'],
    ['comments', '<!-- <img onerror=x> --><!--<b onclick=x>--!>'],
    ['an end tag', '</p onclick=x>'],
    ['names that only contain "on"', '<input name="q" data-on="1" con=2>'],
    ['a lone angle bracket', 'a < b onclick=c > d'],
  ])('leaves %s alone', (_case, markup) => {
    expect(withoutEventAttributes(markup)).toBe(markup);
  });

  it('walks hostile nesting in linear time', () => {
    const markup = '<style>'.repeat(20_000) + '<a title="'.repeat(20_000) + '<!--'.repeat(20_000);
    expect(withoutEventAttributes(markup)).toBe(markup);
  });
});
