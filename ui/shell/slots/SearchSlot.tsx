// The search panel, in the left panel in place of the file tree.
export { default } from '../../navigation/search/SearchPanel';
