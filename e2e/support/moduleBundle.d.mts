/** A script that sets window[globalName] to the exports of the module at `entry`, bundled by Vite. */
export declare function bundleAsGlobal(entry: string, globalName: string): Promise<string>;
