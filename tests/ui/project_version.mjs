// The version the build gives the program: project(zelvo_studio VERSION x.y.z ...) of the top
// CMake file, so the page tests follow a version bump without edits.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'CMakeLists.txt');
const match = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(fs.readFileSync(top, 'utf8'));
if (!match) throw new Error(`no project(... VERSION ...) line in ${top}`);

export const projectVersion = match[1];
