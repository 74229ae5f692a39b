export interface StringTree {
  [key: string]: string | StringTree;
}
