// A module with templates
import { readFile } from 'node:fs';
const re = /x+/g, n = 0x1F_FF + 1_000.5e-3px;
export async function load(path) {
  const text = `line ${path}
still in template \` escaped`;
  /* block
     comment */ return text ?? null;
}
class Box extends Base { static get size() { return undefined; } }
let $dollar = asyncio + async(1) + as + ask;
