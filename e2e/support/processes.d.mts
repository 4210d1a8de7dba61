export declare function isAlive(pid: number): boolean;
/** Waits until `pid` has exited (an unreaped zombie counts); false if it still runs after `timeoutMs`. */
export declare function waitForExit(pid: number, timeoutMs: number): Promise<boolean>;
/** The live (not zombie) children of `parent`. */
export declare function childrenOf(parent: number): number[];
