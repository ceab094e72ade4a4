// A page whose ensure fails with a message box (no assembly names the
// object); the page host answers the box, so the page goes on.
control.ProductName = "Viewer Pro";
control.DeploymentAssemblyURL = "no-assembly";
var exists = control.EnsureThisObjectExists("Viewer", "");
host.echo(exists ? "ensure claims the object exists" : "SCRIPT PASSED");
