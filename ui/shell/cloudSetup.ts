// The cloud sources the interface offers, made known before the workspace restores its
// folders, and the signed-out notice they share.
import { registerGoogleDrive } from '../services/cloud/googleDriveSetup';
import { registerOneDrive } from '../services/cloud/oneDriveSetup';
import { listenForCloudSignOut } from './cloudSignedOut';

let done = false;

export function setUpClouds(): void {
  if (done) return;
  done = true;
  registerOneDrive();
  registerGoogleDrive();
  listenForCloudSignOut();
}
