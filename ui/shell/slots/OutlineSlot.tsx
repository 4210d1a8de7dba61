// The outline column's content, loaded with the column on its first show.
export { default } from '../../navigation/outline/OutlinePanel';
